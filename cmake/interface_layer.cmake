# The interface layer reaches the core only through its roof, `api`: its
# targets link the api floor's library alone, and none of its files may
# include a header of another core module (the api's own headers bring what
# they need of the floors below). Checked at configure time, so an include
# that reaches past the roof stops the build before anything compiles.
#
# Also runs as a script: cmake -DTESSALY_PROBE=<file> -P interface_layer.cmake
include(${CMAKE_CURRENT_LIST_DIR}/floors.cmake)

function(tessaly_check_interface_includes)
  set(below)
  foreach(floor ${TESSALY_FLOORS})
    if(NOT floor STREQUAL "api")
      list(APPEND below ${TESSALY_FLOOR_${floor}})
    endif()
  endforeach()
  foreach(file ${ARGN})
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][a-z_]+/")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([a-z_]+)/.*" "\\1" module "${line}")
      list(FIND below ${module} at)
      if(NOT at EQUAL -1)
        message(FATAL_ERROR "${file} includes the core's ${module}/ past its api: "
          "the interface layer reaches the core through core/src/api/ only")
      endif()
    endforeach()
  endforeach()
endfunction()

# A target of the interface layer: it links the api floor and nothing else of
# the core, and its sources are checked as above.
function(tessaly_interface_target target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(files)
  foreach(source ${sources})
    if(NOT IS_ABSOLUTE ${source})
      set(source ${dir}/${source})
    endif()
    if(EXISTS ${source} AND source MATCHES "\\.(h|cpp)$")
      list(APPEND files ${source})
      string(REGEX REPLACE "\\.cpp$" ".h" header ${source})
      if(EXISTS ${header})
        list(APPEND files ${header})
      endif()
    endif()
  endforeach()
  tessaly_check_interface_includes(${files})
  target_link_libraries(${target} PUBLIC tessaly_api)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND TESSALY_PROBE)
  tessaly_check_interface_includes(${TESSALY_PROBE})
endif()
