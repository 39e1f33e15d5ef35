// A window's way through the folders of its session and the views of the
// folders it shows, as the interface layer reaches them from its Session
// (Session::browser): Browser::folder, FolderView::take_changes and rows.
#pragma once

#include "browse/browser.h"
#include "browse/folder_view.h"
#include "browse/rows.h"
