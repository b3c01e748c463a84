# Builds the web interface into OUT_DIR: `npm ci` first when ui/node_modules is missing or older
# than the lock file, then the type check and the Vite build.
#   cmake -DNPM=<npm> -DUI_DIR=<ui> -DOUT_DIR=<folder> [-DMODE=bench] -P build_ui.cmake
# MODE is Vite's mode: production (the default), or bench for the benchmark build.
foreach(var NPM UI_DIR OUT_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "build_ui.cmake: ${var} is not set")
  endif()
endforeach()
if(NOT DEFINED MODE OR MODE STREQUAL "")
  set(MODE production)
endif()

set(installed "${UI_DIR}/node_modules/.package-lock.json")
if(NOT EXISTS "${installed}" OR "${UI_DIR}/package-lock.json" IS_NEWER_THAN "${installed}")
  message(STATUS "Installing the web interface's npm packages (npm ci)")
  execute_process(COMMAND "${NPM}" ci --prefix "${UI_DIR}" --no-audit --no-fund --loglevel=error
                  COMMAND_ERROR_IS_FATAL ANY)
endif()

execute_process(COMMAND "${NPM}" run build --prefix "${UI_DIR}" --silent --
                        --outDir "${OUT_DIR}" --emptyOutDir --logLevel warn --mode "${MODE}"
                COMMAND_ERROR_IS_FATAL ANY)
