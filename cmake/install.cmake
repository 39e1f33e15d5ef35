# What `cmake --install <tree> --strip` puts in place: the program and the
# relay beside it (the program looks for the relay there), and the core's
# shared floors in a folder of their own that the programs find relative to
# themselves. With TESSALY_DEBUG_FILES on, each installed binary's debug
# information is kept apart under lib/debug/ (at the binary's own path, as
# gdb looks for it), tied to it by a debug link.
include(GNUInstallDirs)
option(TESSALY_DEBUG_FILES "Install the binaries' debug information apart, under lib/debug" OFF)

set(tessaly_libdir ${CMAKE_INSTALL_LIBDIR}/tessaly)
set(installed tsy tsy-relay)
set_target_properties(tsy PROPERTIES INSTALL_RPATH "$ORIGIN/../${tessaly_libdir}")
install(TARGETS tsy tsy-relay RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
get_target_property(floor_kind tessaly_api TYPE)
if(floor_kind STREQUAL "SHARED_LIBRARY")
  foreach(floor ${TESSALY_FLOORS})
    set_target_properties(tessaly_${floor} PROPERTIES INSTALL_RPATH "$ORIGIN")
    install(TARGETS tessaly_${floor} LIBRARY DESTINATION ${tessaly_libdir})
    list(APPEND installed tessaly_${floor})
  endforeach()
endif()

if(TESSALY_DEBUG_FILES)
  find_program(TESSALY_OBJCOPY NAMES objcopy REQUIRED)
  foreach(target ${installed})
    get_target_property(kind ${target} TYPE)
    if(kind STREQUAL "EXECUTABLE")
      set(destination ${CMAKE_INSTALL_BINDIR})
    else()
      set(destination ${tessaly_libdir})
    endif()
    install(CODE "
      set(built \"$<TARGET_FILE:${target}>\")
      set(placed \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/$<TARGET_FILE_NAME:${target}>\")
      # Where gdb looks for it: the debug folder, then the binary's own path.
      set(debug \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/debug\${CMAKE_INSTALL_PREFIX}/${destination}/$<TARGET_FILE_NAME:${target}>.debug\")
      get_filename_component(folder \"\${debug}\" DIRECTORY)
      file(MAKE_DIRECTORY \"\${folder}\")
      execute_process(COMMAND \"${TESSALY_OBJCOPY}\" --only-keep-debug \"\${built}\" \"\${debug}\" COMMAND_ERROR_IS_FATAL ANY)
      execute_process(COMMAND \"${TESSALY_OBJCOPY}\" --remove-section=.gnu_debuglink --add-gnu-debuglink=\${debug} \"\${placed}\" COMMAND_ERROR_IS_FATAL ANY)
      message(STATUS \"Debug information: \${debug}\")")
  endforeach()
endif()
