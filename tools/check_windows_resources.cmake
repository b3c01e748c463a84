# Compiles the Windows resource script with the MinGW resource compiler, reads the result back and
# checks what the executable would carry: one icon group with a single 16 x 16 PNG image, the
# version block and the manifest asking for the common controls 6.0.0.0.
#   cmake -DWINDRES=<windres> -DCPP=<cpp> -DRC=<icons/harlox-browser.rc> -DOUT=<dir> -P check_windows_resources.cmake
foreach(var WINDRES CPP RC OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_windows_resources.cmake: ${var} is not set")
  endif()
endforeach()

get_filename_component(rc_dir "${RC}" DIRECTORY)
file(MAKE_DIRECTORY "${OUT}")
# The host preprocessor will do: the script includes no Windows headers.
execute_process(COMMAND "${WINDRES}" "--preprocessor=${CPP}" -I "${rc_dir}" -i "${RC}" -O res -o "${OUT}/harlox-browser.res"
                WORKING_DIRECTORY "${rc_dir}" COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${WINDRES}" -i "${OUT}/harlox-browser.res" -O rc -o "${OUT}/harlox-browser.decompiled.rc"
                COMMAND_ERROR_IS_FATAL ANY)
file(READ "${OUT}/harlox-browser.decompiled.rc" decompiled)

set(failures "")
# A function, not a macro: its argument is taken as it is, escapes and all.
function(expect text)
  string(FIND "${decompiled}" "${text}" at)
  if(at EQUAL -1)
    set(failures "${failures}  missing: ${text}\n" PARENT_SCOPE)
  endif()
endfunction()

expect("1 14 /* RT_GROUP_ICON */")
expect("0, 1, 1,\t /* Has 1 elements.  */")
expect("\"\\020\\020\\000\\000\", 1, 32,")  # 16 x 16, 32 bits per pixel
expect("1 3 /* RT_ICON */")
expect("0x474e5089L")                      # the image is PNG data ("\x89PNG")
expect("FILEVERSION 1, 2, 0, 0")
expect("PRODUCTVERSION 1, 2, 0, 0")
expect("FILETYPE 0x1")                     # an application
expect("BLOCK \"000004b0\"")
expect("VALUE \"CompanyName\", \"harlox\"")
expect("VALUE \"FileDescription\", \"Harlox Browser\"")
expect("VALUE \"ProductName\", \"Harlox Browser\"")
expect("VALUE \"FileVersion\", \"1.2.0\"")
expect("VALUE \"ProductVersion\", \"1.2.0\"")
expect("VALUE \"LegalCopyright\", \"Copyright")
expect("VALUE \"Translation\", 0x0, 1200")  # language neutral, Unicode (0x04B0)
expect("/* Type: 24")                       # RT_MANIFEST

file(READ "${rc_dir}/harlox-browser.manifest" manifest)
foreach(text "name=\"Microsoft.Windows.Common-Controls\"" "version=\"6.0.0.0\"" "publicKeyToken=\"6595b64144ccf1df\"")
  string(FIND "${manifest}" "${text}" at)
  if(at EQUAL -1)
    string(APPEND failures "  manifest lacks: ${text}\n")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "Windows resources:\n${failures}")
endif()
message(STATUS "Windows resources: icon group, version block and manifest as expected")
