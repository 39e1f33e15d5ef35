// The browse module: the session's browser cache of folder listings, the
// windows' browsers and folder views, their order, filters and history.
#pragma once

#include "browse/browser.h"
#include "browse/cache.h"
#include "browse/diff.h"
#include "browse/filter.h"
#include "browse/folder_key.h"
#include "browse/folder_view.h"
#include "browse/history.h"
#include "browse/order.h"
#include "browse/rows.h"
