# Installs the build into a fresh prefix and checks what a desktop reads of
# it: the programs, the desktop entry (desktop-file-validate), its windows'
# class, the icon in the hicolor theme and the AppStream metainfo
# (appstreamcli validate, without the network).
#   cmake -DBUILD=<build folder> -DPREFIX=<new folder> -P install_check.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
  RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${installed}")
endif()
set(entry ${PREFIX}/share/applications/com.marlowen.tessaly.desktop)
set(metainfo ${PREFIX}/share/metainfo/com.marlowen.tessaly.metainfo.xml)
foreach(file bin/tsy bin/tsy-relay share/applications/com.marlowen.tessaly.desktop
    share/icons/hicolor/scalable/apps/com.marlowen.tessaly.svg share/metainfo/com.marlowen.tessaly.metainfo.xml
    share/tessaly/rsync-COPYING.txt)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
file(STRINGS ${entry} wmclass REGEX "^StartupWMClass=")
if(NOT wmclass STREQUAL "StartupWMClass=Tessaly")
  message(FATAL_ERROR "the desktop entry names the windows' class as '${wmclass}'")
endif()
execute_process(COMMAND desktop-file-validate ${entry} RESULT_VARIABLE valid OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT valid EQUAL 0 OR said MATCHES "error|warning")
  message(FATAL_ERROR "desktop-file-validate: ${said}")
endif()
execute_process(COMMAND appstreamcli validate --no-net ${metainfo}
  RESULT_VARIABLE valid OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT valid EQUAL 0)
  message(FATAL_ERROR "appstreamcli validate: ${said}")
endif()
message(STATUS "installed and valid: ${said}")
file(REMOVE_RECURSE ${PREFIX})
