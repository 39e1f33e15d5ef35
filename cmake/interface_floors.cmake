# The floors of the interface layer's rooms (Tessaly/models/<room>/), from
# the ground up, and the rooms of each. A room includes only its own floor
# and the floors below (Tessaly/CMakeLists.txt makes that a compile error);
# the windows stand above them all on floors of their own (below), the
# program above the windows.
#   common   what every room shares: observables, the main-thread hop, text
#            helpers, the alert's description, the bundle, the commands' names
#   bridge   the core's answers as records, problems and their texts, the
#            formats of sizes and dates, the asker's questions, the live core
#            and sessions, the in-memory core
#   folders  the rows and their kinds, drag and drop, the folder tree and its
#            reveals, the picker, external editors
#   areas    connections, inspector, transfers, settings
#   server   the server window's models and its families of commands, with
#            the trash and synchronisation views
#   desktop  the application: start and quit, news, updates, notifications
set(TESSALY_UI_FLOORS common bridge folders areas server desktop)
set(TESSALY_UI_FLOOR_common common)
set(TESSALY_UI_FLOOR_bridge bridge)
set(TESSALY_UI_FLOOR_folders folders)
set(TESSALY_UI_FLOOR_areas connections inspector transfers settings)
set(TESSALY_UI_FLOOR_server server commands trash_sync)
set(TESSALY_UI_FLOOR_desktop desktop)

# The floors of the windows' rooms (Tessaly/windows/<room>/), built the same
# way above all the models' floors: a window room includes only its own floor
# and the floors below, any model, and the shell.
#   common   what every window uses: pictures, labels, the frame, the sheets'
#            parts, the alert dialog, the question sheets, the text popover,
#            the waiting picture, the public address link, the symbol line
#   folders  the folder area of a server window: the outline and its rows,
#            the overlays over it, the path bar, drag out, the folder picker
#            and its go-to sheet
#   areas    connections, inspector, transfers, settings, the trash and
#            synchronisation views, the commands' sheets
#   server   the server window: its frame, toolbar, sidebar, families of
#            commands, news button, menu bar and preview
#   desktop  the application alone: its delegate, its main menu, the about
#            panel and the spoken status
set(TESSALY_UI_WINDOW_FLOORS common folders areas server desktop)
set(TESSALY_UI_WINDOW_FLOOR_common common)
set(TESSALY_UI_WINDOW_FLOOR_folders folders)
set(TESSALY_UI_WINDOW_FLOOR_areas connections inspector transfers settings trash_sync commands)
set(TESSALY_UI_WINDOW_FLOOR_server server)
set(TESSALY_UI_WINDOW_FLOOR_desktop desktop)

# Stops the configure when a room under `dir` stands on no floor of
# `prefix`_FLOORS (the rooms of each floor in `prefix`_FLOOR_<floor>);
# `shown` names the folder in the message.
function(tessaly_rooms_on_floors dir shown prefix)
  file(GLOB rooms LIST_DIRECTORIES true RELATIVE ${dir} ${dir}/*)
  set(placed)
  foreach(floor ${${prefix}_FLOORS})
    list(APPEND placed ${${prefix}_FLOOR_${floor}})
  endforeach()
  foreach(room ${rooms})
    if(IS_DIRECTORY ${dir}/${room})
      list(FIND placed ${room} at)
      if(at EQUAL -1)
        message(FATAL_ERROR "${shown}/${room} is on no floor: add it to cmake/interface_floors.cmake")
      endif()
    endif()
  endforeach()
endfunction()
