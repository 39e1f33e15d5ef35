# The floors of the core, from the ground up, and the modules of each. A
# module includes only its own floor and the floors below (core/CMakeLists.txt
# makes that a compile error); what links the core can link just the floor
# it needs.
set(TESSALY_FLOORS ground transport store work session api)
set(TESSALY_FLOOR_ground bytes problem names paths uuid signals threads local platform journal json
  xml runtime)
set(TESSALY_FLOOR_transport ssh sftp)
set(TESSALY_FLOOR_store store legacy news usage)
set(TESSALY_FLOOR_work connect browse domains operations work trash queue transfer rsync edit bridge)
set(TESSALY_FLOOR_session session)
set(TESSALY_FLOOR_api api)

# The lowest floor's library that a source can link: the highest floor among
# the core modules it includes.
function(tessaly_floor_of source out)
  file(STRINGS ${source} includes REGEX "^#include \"[a-z_]+/")
  set(best 0)
  foreach(line ${includes})
    string(REGEX REPLACE "^#include \"([a-z_]+)/.*" "\\1" module "${line}")
    set(index 0)
    foreach(floor ${TESSALY_FLOORS})
      list(FIND TESSALY_FLOOR_${floor} ${module} at)
      if(NOT at EQUAL -1 AND index GREATER best)
        set(best ${index})
      endif()
      math(EXPR index "${index} + 1")
    endforeach()
  endforeach()
  list(GET TESSALY_FLOORS ${best} floor)
  set(${out} tessaly_${floor} PARENT_SCOPE)
endfunction()

# Every header of a floor compiles on its own with only that floor and those
# below in sight, so a header that nobody on its floor includes cannot reach
# up either: one source per header, each including just it, built into
# `<floor_target>_headers`. `headers` are paths as the floor's sources
# include them.
function(tessaly_header_checks floor_target)
  set(header_checks)
  foreach(header ${ARGN})
    string(MAKE_C_IDENTIFIER ${header} check)
    set(check_source ${CMAKE_CURRENT_BINARY_DIR}/header_checks/${check}.cpp)
    if(NOT EXISTS ${check_source})
      file(WRITE ${check_source} "#include \"${header}\"\n")
    endif()
    list(APPEND header_checks ${check_source})
  endforeach()
  if(header_checks)
    add_library(${floor_target}_headers OBJECT ${header_checks})
    # Alone, not in batches: a header must compile by itself.
    set_target_properties(${floor_target}_headers PROPERTIES UNITY_BUILD OFF)
    target_link_libraries(${floor_target}_headers PRIVATE ${floor_target})
  endif()
endfunction()
