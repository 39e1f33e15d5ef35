# The floors of the interface layer's rooms (Tessaly/models/<room>/), from
# the ground up, and the rooms of each. A room includes only its own floor
# and the floors below (Tessaly/CMakeLists.txt makes that a compile error);
# the windows stand above them all, the program above the windows.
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
