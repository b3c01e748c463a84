# Compiles the Windows resource script with the MinGW resource compiler, reads the result back and
# checks what the executable would carry: one icon group with a single 16 x 16 PNG image, the
# version block with VERSION (MAJOR.MINOR.PATCH) and the manifest asking for the common controls
# 6.0.0.0. RC is the configured script; ICONS the folder of the files it names (icons/).
#   cmake -DWINDRES=<windres> -DCPP=<cpp> -DRC=<harlox-browser.rc> -DICONS=<icons> -DVERSION=<x.y.z> -DOUT=<dir>
#         -P check_windows_resources.cmake
foreach(var WINDRES CPP RC ICONS VERSION OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_windows_resources.cmake: ${var} is not set")
  endif()
endforeach()

file(MAKE_DIRECTORY "${OUT}")
# The host preprocessor will do: the script includes no Windows headers. windres looks for the
# files that the script names in its include folders.
execute_process(COMMAND "${WINDRES}" "--preprocessor=${CPP}" -I "${ICONS}" -i "${RC}" -O res -o "${OUT}/harlox-browser.res"
                WORKING_DIRECTORY "${ICONS}" COMMAND_ERROR_IS_FATAL ANY)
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
string(REPLACE "." ", " version_numbers "${VERSION}")
expect("FILEVERSION ${version_numbers}, 0")
expect("PRODUCTVERSION ${version_numbers}, 0")
expect("FILETYPE 0x1")                     # an application
expect("BLOCK \"000004b0\"")
expect("VALUE \"CompanyName\", \"harlox\"")
expect("VALUE \"FileDescription\", \"Harlox Browser\"")
expect("VALUE \"ProductName\", \"Harlox Browser\"")
expect("VALUE \"FileVersion\", \"${VERSION}\"")
expect("VALUE \"ProductVersion\", \"${VERSION}\"")
expect("VALUE \"LegalCopyright\", \"Copyright")
expect("VALUE \"Translation\", 0x0, 1200")  # language neutral, Unicode (0x04B0)
expect("/* Type: 24")                       # RT_MANIFEST

file(READ "${ICONS}/harlox-browser.manifest" manifest)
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
