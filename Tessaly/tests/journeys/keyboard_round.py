"""A user's round by keyboard alone. The menus of the Connections window and
of a server window open by Alt, by F10 and by their titles' mnemonics,
which a screen reader does not hear; every page of the Settings window is
reached by its switcher, a Tab stop moved by the arrow keys, and by
Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+PageDown and Ctrl+PageUp, which leave the
drop-down that has the focus as it was; Shift+F10 opens the context menu of
the focused row in the Connections list, the folder outline, the sidebar
and the trash list; Return presses the delete sheet's button that has the
focus, and the file lies in the server trash on the server's disk. The
focus stays where the keys put it: on the sidebar while it arrows onto
Server Trash, off the toolbar once a file is restored, and on the folder
outline while the transfers panel shows itself for a download. F2 renames
a connection in its editor, opened on its name."""

import json
import os
import time

from journey import *

NAME = "Round server"
# The name it is saved under first, before F2 renames it.
FIRST_NAME = "Round"
KEPT = "notes.txt"
GONE = "draft.txt"
FETCHED = "report.txt"
TRASH = ".tessaly-trash"


def bar_menus(window):
    menus = []
    for bar in find_all(window, "menu bar"):
        menus += [bar.getChildAtIndex(i) for i in range(bar.childCount)]
    return [menu for menu in menus if menu is not None and showing(menu)]


def open_menu(window):
    """The menu of the window's bar that shows its items, if one does."""
    for menu in bar_menus(window):
        if find(menu, "popup menu"):
            return menu
    return None


def control_of(node):
    """The control that holds the focus: a list's or an outline's row is
    heard as itself or as its list."""
    try:
        if node.getRoleName() in ("table cell", "list item"):
            return said(node.parent)
    except Exception:
        pass
    return said(node)


def within(node, role, name):
    """Whether the node is that control or one of its rows."""
    try:
        return is_node(node, role, name) or is_node(node.parent, role, name)
    except Exception:
        return False


def on_the_bar(node):
    """Whether the focus is on a title of a menu bar: the bar holds the keys
    after its menu closed."""
    try:
        return node.getRoleName() == "menu bar" or node.parent.getRoleName() == "menu bar"
    except Exception:
        return False


def chord(keys):
    """A chord pressed at a person's pace, each key down a moment before the
    next: the program hands every key to the accessibility bus and takes it
    back from there, later, so that keys sent all at once may arrive out of
    step with the shortcuts they make."""
    held = keys.split("+")
    for k in held:
        xdotool("keydown", k)
        time.sleep(0.15)
    for k in reversed(held):
        xdotool("keyup", k)
        time.sleep(0.15)
    time.sleep(0.3)


def menus_open_by_keys(focus, title, window, what, item, other):
    """Alt then Down, F10 and Alt with the File menu's mnemonic each open the
    File menu, which holds `item`, and Alt with another menu's mnemonic
    opens that menu (`other`: the keys, the menu, an item of it); Escape
    gives the keys back to the control that had them. The bar's titles are
    read without their mnemonic's mark."""
    names = [menu.name for menu in bar_menus(window)]
    marked = [name for name in names if "&" in name]
    if marked or "File" not in names:
        raise JourneyFailure(f"the menus of {what} are named {names}")
    activate(title)
    # The keys alone: the pointer rests outside the windows, where nothing
    # moving under it tells the bar that the mouse is at work.
    xdotool("mousemove", 2, 2)
    time.sleep(0.5)
    before = control_of(focus.now())
    ways = ((("alt", "Down"), "File", item, "alt"), (("F10",), "File", item, "f10"),
            (("alt+f",), "File", item, "mnemonic"), (other[:1], other[1], other[2], "other-mnemonic"))
    for keys, opened, holds, shot in ways:
        for k in keys:
            chord(k)
        how = " then ".join(keys)
        menu = wait_until(lambda: open_menu(window), f"a menu of {what} to open by {how}", timeout=5)
        if menu.name != opened:
            raise JourneyFailure(f"{how} opened the menu '{menu.name}' of {what}, not {opened}")
        need(find(menu, "popup menu"), "menu item", holds, timeout=5)
        screenshot(f"{shot}-{title.split()[0].lower()}")
        # The menu closes and the bar keeps the keys; Escape again gives
        # them back.
        key("Escape")
        wait_until(lambda: open_menu(window) is None, f"the menu of {what} to close")
        wait_until(lambda: on_the_bar(focus.now(timeout=0.2)) or control_of(focus.now(timeout=0.2)) == before,
                   f"the keys on the bar or back on {before}", timeout=3)
        if on_the_bar(focus.now()):
            key("Escape")
        try:
            wait_until(lambda: control_of(focus.now(timeout=0.2)) == before, f"the keys back on {before}",
                       timeout=3)
        except JourneyFailure:
            raise JourneyFailure(f"after the menu of {what} opened by {how} the focus is on "
                                 f"{control_of(focus.now())}, not on {before}")
        # The bar lets go of the keys a moment after the focus is back.
        time.sleep(0.5)


def context_menu_by_keys(focus, what, item):
    """Shift+F10 opens the context menu of the focused row, which holds
    `item`, as the Menu key does; Escape closes it. A menu is no window the
    tree walk reaches: it is entered, as a screen reader enters it, by the
    focus that Down puts on its first item."""
    for keys in ("shift+F10", "Menu"):
        key(keys)
        key("Down")
        entered = need_focus(focus, lambda node: is_node(node, "menu item") and is_node(node.parent, "popup menu"),
                             f"{keys} then Down to enter a context menu of {what}")
        menu = entered.parent
        need(menu, "menu item", item, timeout=5)
        screenshot(f"context-{keys.replace('+', '-').lower()}-{what.split()[-1]}")
        key("Escape")
        wait_until(lambda: not showing(entered), f"the context menu of {what} to close")


def f2_renames(app, focus, old, new):
    """F2 on the connection chosen in the Connections list opens its editor
    on the name, chosen whole and heard: what is typed replaces it, Return
    saves, and the list names the connection anew."""
    activate("Connections")
    connections = app.window("Connections")
    click(need(connections, "list item", contains=old, into_large=True))
    key("F2")
    editor = app.window(f"Edit \u201c{old}\u201d")
    field = wait_until(lambda: is_node(focus.now(timeout=0.5), "text", "Name") and focus.now(),
                       "the keys on the editor's Name field", timeout=10)
    screenshot("f2-editor-on-the-name")
    if text_of(field) != old:
        raise JourneyFailure(f"the Name field holds '{text_of(field)}', not '{old}'")
    type_text(new)
    key("Return")
    app.no_window(f"Edit \u201c{old}\u201d")
    need(app.window("Connections"), "list item", contains=new, into_large=True)
    if find(app.window("Connections"), "list item", contains=old, into_large=True) and old not in new:
        raise JourneyFailure(f"the list still names '{old}'")


def trashed_names(account):
    found = set()
    for _, _, files in os.walk(os.path.join(account["home"], TRASH)):
        found.update(files)
    return found


def settings_file():
    path = os.path.join(APP_FOLDER, "settings.json")
    if not os.path.exists(path):
        return {}
    with open(path) as f:
        return json.load(f)


def page_shown(app, page):
    return app.window(page, timeout=5)


def body(j):
    j.server = Server()
    account = j.server.account()
    home = account["home"]
    for name in (KEPT, GONE, FETCHED):
        as_account(account, "sh", "-c", f"printf 'the text of {name}\\n' > '{home}/{name}'")
    fetched = digest(os.path.join(home, FETCHED))
    app = j.app()
    app.window("Connections", timeout=40)
    focus = Focus()
    try:
        with j.step("a connection is saved"):
            save_connection(app, j.server, account, FIRST_NAME)

        with j.step("F2 on the connection renames it"):
            f2_renames(app, focus, FIRST_NAME, NAME)

        with j.step("the Connections window's menus open by Alt, by F10 and by a mnemonic"):
            connections = app.window("Connections")
            activate("Connections")
            click(need(connections, "list item", contains=NAME, into_large=True))
            menus_open_by_keys(focus, "Connections", connections, "the Connections window", "Quit Tessaly",
                               ("alt+h", "Help", "About Tessaly"))

        with j.step("Shift+F10 opens the focused connection's context menu"):
            activate("Connections")
            context_menu_by_keys(focus, "the Connections list", "Open in New Tab")

        with j.step("a server window shows the home"):
            server = open_connection(app, NAME)
            need_row(server, KEPT)

        with j.step("the server window's menus open by Alt, by F10 and by a mnemonic"):
            activate(NAME)
            click(need_row(server, KEPT))
            menus_open_by_keys(focus, NAME, server, "the server window", "New Folder", ("alt+g", "Go", "Back"))

        with j.step("Shift+F10 opens the focused row's context menu in the folder outline"):
            activate(NAME)
            type_text(KEPT)
            time.sleep(0.5)
            context_menu_by_keys(focus, "the folder outline", "Get Info")

        with j.step("every Settings page is reached by its switcher and by Ctrl+Tab and Ctrl+PageDown"):
            activate(NAME)
            key("ctrl+comma")
            settings = page_shown(app, "General")
            tab_until(focus, "page tab", "General", what="the General page's switcher")
            for page in ("Transfers", "Editing", "Servers"):
                key("Right")
                settings = page_shown(app, page)
                need_focus(focus, lambda node: is_node(node, "page tab", page), f"Right to put the keys on the page tab {page}")
                screenshot(f"settings-switcher-{page.lower()}")
            key("Left")
            page_shown(app, "Editing")
            # From anywhere in the window: the Language drop-down keeps its
            # value while Ctrl+PageDown leaves its page.
            language = settings_file().get("language")
            key("ctrl+Tab")
            page_shown(app, "Servers")
            key("ctrl+Tab")
            page_shown(app, "General")
            box = tab_until(focus, "combo box", what="the Language drop-down")
            value = drop_down_value(box)
            for keys, page in (("ctrl+Next", "Transfers"), ("ctrl+Prior", "General"), ("ctrl+shift+Tab", "Servers"),
                               ("ctrl+Next", "General")):
                key(keys)
                page_shown(app, page)
                need_focus(focus, showing, f"the keys after {keys} on a control on screen")
            screenshot("settings-back-on-general")
            box = need(page_shown(app, "General"), "combo box", box.name)
            if drop_down_value(box) != value:
                raise JourneyFailure(f"the Language drop-down shows {drop_down_value(box)}, not {value}")
            if settings_file().get("language") != language or find(app.window("General"), "push button", "Relaunch"):
                raise JourneyFailure(f"the switching chose a language: {settings_file().get('language')}")
            key("Escape")
            app.no_window("General")

        with j.step("Return presses the delete sheet's focused button: the file goes to the server trash"):
            activate(NAME)
            click(need_row(server, GONE))
            key("Delete")
            asked = f"Move “{GONE}” to the server trash?"
            app.alert(asked)
            key("shift+Tab")
            need_focus(focus, lambda node: is_node(node, "push button", "Move to Server Trash"),
                       "Shift+Tab in the delete sheet to reach Move to Server Trash")
            screenshot("delete-sheet-move-focused")
            key("Return")
            app.no_alert(asked)
            no_row(server, GONE)
            wait_until(lambda: not os.path.exists(os.path.join(home, GONE)) and GONE in trashed_names(account),
                       "the file in the server trash on the server's disk")

        with j.step("arrowing onto Server Trash in the sidebar keeps the focus on the sidebar"):
            activate(NAME)
            tab_until(focus, "tree", "Sidebar", what="the sidebar")
            heard = len(focus.events.seen)
            trash = arrow_to_trash(server, f"Deleted: {GONE}")
            time.sleep(0.5)
            focus.now()
            went = [said(node) for node in focus.events.seen[heard:] if within(node, "tree", "Server Trash")]
            if went or trash.getState().contains(pyatspi.STATE_FOCUSED):
                raise JourneyFailure(f"arrowing onto Server Trash took the focus into the trash list: {went}")
            screenshot("sidebar-on-trash")

        with j.step("Shift+F10 opens the context menus of the sidebar's and the trash list's focused rows"):
            context_menu_by_keys(focus, "the sidebar", "Empty Server Trash…")
            tab_until(focus, "tree", "Server Trash", what="the trash's list")
            key("Down")
            time.sleep(0.3)
            context_menu_by_keys(focus, "the trash list", "Restore")

        with j.step("once the file is restored the focus stays off the toolbar"):
            tab_until(focus, "push button", "Restore", what="the Restore button")
            key("space")
            need(server, "label", "The Server Trash Is Empty")
            wait_until(lambda: os.path.exists(os.path.join(home, GONE)), "the file back in the home")
            # The Restore button greys out with nothing left to restore: the
            # keys go to the list of the trash, or, the trash emptied, to the
            # sidebar's list before it.
            need_focus(focus, lambda held: (within(held, "tree", "Server Trash") or within(held, "tree", "Sidebar"))
                       and showing(held), "the keys after Restore on the trash's list or the sidebar")
            screenshot("after-restore")

        with j.step("a download shows the transfers panel and the focus stays on the folder outline"):
            activate(NAME)
            key("ctrl+shift+h")
            need_row(server, FETCHED)
            tab_until(focus, "tree", "Folder contents", what="the folder outline")
            type_text(FETCHED)
            time.sleep(0.5)
            key("ctrl+shift+d")
            downloaded = os.path.join(HOME, "Downloads", FETCHED)
            wait_until(lambda: os.path.exists(downloaded) and digest(downloaded) == fetched,
                       "the file whole in ~/Downloads", timeout=30)
            # The panel shows by itself; the keys stay where they were.
            need(app.window("Transfers"), "list item", contains=FETCHED, into_large=True)
            time.sleep(0.5)
            held = focus.now()
            screenshot("panel-shown-by-itself")
            if top_of(held) != top_of(server) or not (is_node(held, "tree", "Folder contents")
                                                      or is_node(held, "table cell", contains=FETCHED)):
                raise JourneyFailure(f"the transfers panel showed and the focus went to {said(held)}")
            # The keys still move in the list.
            key("Up")
            wait_until(lambda: is_node(focus.now(timeout=1), "table cell")
                       and not is_node(focus.now(timeout=1), "table cell", contains=FETCHED),
                       "Up to move the outline off the downloaded file's row")
            # A panel that takes no keys is a window of the program, as a
            # screen reader lists them, its list's line read by its name.
            need(app.window("Transfers"), "list item", contains=FETCHED, into_large=True)
    finally:
        focus.close()


Journey("KeyboardAloneMenusSettingsPagesSheetsAndContextMenusAreReachedAndTheFocusStaysPut").run(body)
