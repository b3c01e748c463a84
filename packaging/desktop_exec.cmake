# desktop_exec_argument(<out> <text>): <text> as one argument of a desktop entry's Exec key.
# A path with a space or another reserved character (an install prefix such as "/opt/my apps")
# is quoted, with ", `, $ and \ escaped inside the quotes; then, as for any string value of an
# entry, each \ is doubled, and each % (a field code otherwise) is written %%.
function(desktop_exec_argument out text)
  set(value "${text}")
  if(value MATCHES "[] \t\"'\\\\><~|&;$*?#()`[]" OR value MATCHES "\n")
    string(REPLACE "\\" "\\\\" value "${value}")
    string(REPLACE "\"" "\\\"" value "${value}")
    string(REPLACE "`" "\\`" value "${value}")
    string(REPLACE "$" "\\$" value "${value}")
    set(value "\"${value}\"")
  endif()
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "%" "%%" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()
