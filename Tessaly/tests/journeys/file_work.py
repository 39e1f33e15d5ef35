"""A file's life on the server, worked on from one server window: a folder
opened in place by its disclosure, another opened with Return, a local file
uploaded into it through the Upload command's dialog, renamed with F2, a
new folder made beside it from the toolbar and named, the file dragged onto
that folder's row, moved to the server trash with Delete, and put back from
the trash view that the sidebar's Server Trash shows. After each gesture the
account's home holds exactly what the user expects: the file's bytes
unchanged, no partial file left, the trash folder holding the one lot while
the file is trashed and nothing of it once the file is back. The name
fields the user types into must say what they are to a screen reader."""

import json
import os
import re
import time


from journey import *

NAME = "Work server"
LOCAL = "quarterly-draft.txt"
RENAMED = "quarterly-report.txt"
NEW_FOLDER = "New Folder"
FOLDER = "Final"
TRASH = ".tessaly-trash"
LOT = re.compile(r"^\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d_[a-z0-9]{4}$")

# Controls the journey worked with that a screen reader could not name; said
# at the end, so that one missing name does not hide what the gestures after
# it would show.
unnamed = []


# ------------------------------------------------------- the server's files


def home_tree(account, under=""):
    """Every item below the home (or one of its folders), folders ending
    in "/", as the server holds them."""
    top = os.path.join(account["home"], under)
    found = set()
    for folder, folders, files in os.walk(top):
        relative = os.path.relpath(folder, top)
        prefix = "" if relative == "." else relative + "/"
        found.update(prefix + name + "/" for name in folders)
        found.update(prefix + name for name in files)
    return found


def outside_trash(tree):
    return {p for p in tree if p != TRASH + "/" and not p.startswith(TRASH + "/")}


def server_holds(account, expected, what):
    """The home outside the trash holds exactly `expected`, and no partial
    file anywhere. The outline may show a change a moment before the last
    request of it has landed, so the server gets a few seconds to settle."""
    try:
        wait_until(lambda: outside_trash(home_tree(account)) == expected, what, timeout=10)
    except JourneyFailure:
        raise JourneyFailure(f"{what}: the server holds {sorted(outside_trash(home_tree(account)))}, "
                             f"expected {sorted(expected)}")
    partial = [p for p in home_tree(account) if ".tsy-partial" in p]
    if partial:
        raise JourneyFailure(f"{what}: partial files left on the server: {partial}")


def same_content(account, path, local):
    if digest(os.path.join(account["home"], path)) != digest(local):
        raise JourneyFailure(f"{path} on the server is not the bytes of {local}")


def trash_holds_one_lot(account, item, size):
    """The trash folder holds its .htaccess and one lot of the deletion: the
    lot's folder with the folders that lead to the item and the item, and
    the lot's manifest beside it naming the item where it was."""
    trash = os.path.join(account["home"], TRASH)
    names = sorted(os.listdir(trash)) if os.path.isdir(trash) else []
    lots = [n for n in names if LOT.match(n)]
    if len(lots) != 1 or names != sorted([".htaccess", lots[0], lots[0] + ".json"]):
        raise JourneyFailure(f"the trash folder holds {names}, not one lot, its manifest and .htaccess")
    lot = lots[0]
    where = os.path.join(account["home"], item)
    parts = where.strip("/").split("/")
    expected = {lot + "/"} | {lot + "/" + "/".join(parts[:n]) + "/" for n in range(1, len(parts))}
    expected |= {lot + "/" + "/".join(parts), ".htaccess", lot + ".json"}
    held = home_tree(account, TRASH)
    if held != expected:
        raise JourneyFailure(f"the trash holds {sorted(held)}, expected {sorted(expected)}")
    with open(os.path.join(trash, lot + ".json")) as f:
        manifest = json.load(f)
    items = [{"path": where, "folder": False, "bytes": size, "how": "deleted"}]
    if manifest.get("gesture") != "delete" or manifest.get("items") != items:
        raise JourneyFailure(f"the lot's manifest says {manifest}, expected a deletion of {items}")
    return lot


def trash_holds_nothing(account):
    held = home_tree(account, TRASH)
    if held != {".htaccess"}:
        raise JourneyFailure(f"the trash still holds {sorted(held)} after the restore")


# --------------------------------------------------------------- the outline


def disclosure(cell):
    """A click on the triangle of a row: the cell's box begins where the
    row's indentation ends, and the triangle sits at the end of it."""
    box = cell.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    xdotool("mousemove", box.x - 7, box.y + box.height // 2)
    time.sleep(0.15)
    xdotool("click", 1)
    time.sleep(0.3)


def has_state(node, state):
    try:
        return node.getState().contains(state)
    except Exception:
        return False


def under(window, folder, name):
    """The row of `name` as a child of the row of `folder`: below it and
    indented further. The outline shows children right under their folder."""
    parent, child = row_named(window, folder), row_named(window, name)
    if parent is None or child is None:
        return False
    a = parent.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    b = child.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return b.y > a.y and b.x > a.x


def need_under(window, folder, name, timeout=WAIT):
    return wait_until(lambda: under(window, folder, name) and row_named(window, name),
                      f"the row of '{name}' under '{folder}'", timeout)


def opened(window, name, timeout=WAIT):
    wait_until(lambda: has_state(row_named(window, name), pyatspi.STATE_EXPANDED),
               f"the folder '{name}' to show opened", timeout)


# ------------------------------------------------------------- focus events


def field_focused_by(gesture, what, timeout=WAIT):
    """The text field that takes the keyboard after a gesture, as a screen
    reader learns of it: from the focus event, since an outline's name field
    is no child of the rows."""
    focus = FocusEvents()

    def field():
        for node in focus.seen:
            try:
                if node.getRoleName() in ("text", "entry"):
                    return node
            except Exception:
                continue
        return None

    try:
        gesture()
        deadline = time.monotonic() + timeout
        while field() is None and time.monotonic() < deadline:
            focus.pump()
            time.sleep(0.02)
    finally:
        focus.close()
    found = field()
    if found is None:
        raise JourneyFailure(f"no text field took the keyboard for {what}")
    return found


def check_name_field(field, text, chosen, what, shot):
    """The field shows the item's name with the part the user replaces
    chosen, and says what it is."""
    def now():
        content = field.queryText()
        shown = content.getText(0, -1)
        selection = content.getSelection(0) if content.getNSelections() else (0, 0)
        return shown, shown[selection[0]:selection[1]]
    # Filled and chosen once the field has the keys, a moment later.
    try:
        wait_until(lambda: now() == (text, chosen), f"the field for {what} to show '{text}', '{chosen}' chosen",
                   timeout=5)
    except JourneyFailure:
        shown, selected = now()
        if shown != text:
            raise JourneyFailure(f"the field for {what} shows '{shown}', not '{text}'") from None
        raise JourneyFailure(f"the field for {what} has '{selected}' chosen, not '{chosen}'") from None
    shown = text
    if not (field.name or "").strip():
        unnamed.append(f"the name field for {what} ({field.getRoleName()} holding '{shown}'; {shot})")


def body(j):
    j.server = Server()
    account = j.server.account()
    home = account["home"]
    as_account(account, "mkdir", f"{home}/projects", f"{home}/archive")
    as_account(account, "sh", "-c", f"echo 'kept for the records' > '{home}/archive/2023.txt'")
    as_account(account, "sh", "-c", f"echo 'what the team plans' > '{home}/projects/plan.txt'")
    before = {"archive/", "archive/2023.txt", "projects/", "projects/plan.txt"}

    documents = os.path.join(HOME, "Documents")
    os.makedirs(documents, exist_ok=True)
    local = os.path.join(documents, LOCAL)
    with open(local, "wb") as f:
        # Several SFTP writes long, so that a partial file would have a moment to show.
        for line in range(6000):
            f.write(f"line {line}: the quarter's figures, as drafted\n".encode())
    size = os.path.getsize(local)
    local_digest = digest(local)

    app = j.app()
    with j.step("a saved connection's server window shows the home's folders"):
        app.window("Connections", timeout=40)
        save_connection(app, j.server, account, NAME)
        server = open_connection(app, NAME)
        need_row(server, "projects", timeout=30)
        outline = need_row(server, "archive").parent
        if not (outline.name or "").strip():
            unnamed.append(f"the folder outline ({outline.getRoleName()} of the server window)")
        server_holds(account, before, "the home before any gesture")

    with j.step("the disclosure of a folder opens it in place"):
        activate(NAME)
        disclosure(need_row(server, "archive"))
        opened(server, "archive")
        need_under(server, "archive", "2023.txt")
        # In place: the window still shows the home at the outline's top.
        need_row(server, f"Home of {account['name']}")
        screenshot("folder-opened-in-place")
        server_holds(account, before, "the home after opening a folder")

    with j.step("Return on a folder opens it"):
        click(need_row(server, "projects"))
        key("Return")
        opened(server, "projects")
        need_under(server, "projects", "plan.txt")
        screenshot("folder-opened-by-return")

    with j.step("Upload sends a local file, typed in its dialog, into the folder chosen"):
        # The folder row chosen is where the upload goes.
        click(need_row(server, "projects"))
        key("ctrl+shift+u")
        panel = app.window("Upload")
        fill(need(panel, "text", "File name:"), local)
        screenshot("upload-dialog")
        key("Return")
        app.no_window("Upload")
        need_under(server, "projects", LOCAL, timeout=30)
        server_holds(account, before | {f"projects/{LOCAL}"}, "the home after the upload")
        same_content(account, f"projects/{LOCAL}", local)
        screenshot("uploaded")
        # The transfers panel shows as the upload starts; it takes the keys until it closes.
        key("Escape")

    with j.step("F2 renames the file in place"):
        activate(NAME)
        click(need_row(server, LOCAL))
        field = field_focused_by(lambda: key("F2"), "the rename")
        shot = screenshot("rename-field")
        # The name without its extension is chosen: typing replaces it alone.
        check_name_field(field, LOCAL, LOCAL[:-len(".txt")], "the rename", shot)
        type_text(RENAMED[:-len(".txt")])
        key("Return")
        need_under(server, "projects", RENAMED)
        no_row(server, LOCAL)
        server_holds(account, before | {f"projects/{RENAMED}"}, "the home after the rename")
        same_content(account, f"projects/{RENAMED}", local)
        screenshot("renamed")

    with j.step("New Folder makes a folder beside the chosen file, named as typed"):
        click(need_row(server, RENAMED))
        toolbar_button = need(server, "push button", "New Folder")
        field = field_focused_by(lambda: click(toolbar_button), "the new folder")
        shot = screenshot("new-folder-field")
        check_name_field(field, NEW_FOLDER, NEW_FOLDER, "the new folder", shot)
        type_text(FOLDER)
        key("Return")
        need_under(server, "projects", FOLDER)
        no_row(server, NEW_FOLDER)
        server_holds(account, before | {f"projects/{RENAMED}", f"projects/{FOLDER}/"}, "the home after New Folder")
        screenshot("folder-made")

    with j.step("dragging the file's row onto the folder's row moves it there, once confirmed"):
        drag(need_row(server, RENAMED), need_row(server, FOLDER))
        asked = f"Move “{RENAMED}” into “{FOLDER}”?"
        question = app.alert(asked)
        screenshot("move-question")
        press(need(question, "push button", "Move"))
        app.no_alert(asked)
        no_row(server, RENAMED)
        inside = f"projects/{FOLDER}/{RENAMED}"
        server_holds(account, before | {f"projects/{FOLDER}/", inside}, "the home after the move")
        same_content(account, inside, local)
        disclosure(need_row(server, FOLDER))
        need_under(server, FOLDER, RENAMED)
        screenshot("moved")

    with j.step("Delete moves the file to the server trash, once confirmed"):
        click(need_row(server, RENAMED))
        key("Delete")
        asked = f"Move “{RENAMED}” to the server trash?"
        question = app.alert(asked)
        screenshot("trash-question")
        press(need(question, "push button", "Move to Server Trash"))
        app.no_alert(asked)
        no_row(server, RENAMED)
        server_holds(account, before | {f"projects/{FOLDER}/"}, "the home after Delete")
        trash_holds_one_lot(account, inside, size)
        screenshot("trashed")

    with j.step("the sidebar's Server Trash shows the trashed file and where it was"):
        sidebar = need(server, "tree", "Sidebar")
        click(need(sidebar, "table cell", contains="Server Trash", into_large=True))
        trash = need(server, "tree", "Server Trash")
        lot = need_row(trash, f"Deleted: {RENAMED}")
        disclosure(lot)
        item = need_row(trash, RENAMED)
        if f"From {home}/projects/{FOLDER}" not in item.name:
            raise JourneyFailure(f"the trashed item does not say where it was: '{item.name}'")
        screenshot("trash-view")

    with j.step("Restore puts the file back where it was"):
        restore = need(server, "push button", "Restore")
        if has_state(restore, pyatspi.STATE_ENABLED):
            raise JourneyFailure("Restore is offered with nothing chosen in the trash")
        click(item)
        wait_until(lambda: has_state(restore, pyatspi.STATE_ENABLED), "Restore to be offered for the chosen item")
        click(restore)
        need(server, "label", "The Server Trash Is Empty")
        server_holds(account, before | {f"projects/{FOLDER}/", inside}, "the home after the restore")
        same_content(account, inside, local)
        trash_holds_nothing(account)
        screenshot("restored")

    with j.step("back in the home, the file shows in its folder again"):
        click(need(sidebar, "table cell", contains=f"Home of {account['name']}", into_large=True))
        # The home is the folder shown already: the outline keeps its opened folders.
        need_under(server, FOLDER, RENAMED)
        if digest(local) != local_digest:
            raise JourneyFailure(f"the local file {local} changed")
        screenshot("back-home")

    with j.step("every control worked with says what it is to a screen reader"):
        if unnamed:
            raise JourneyFailure("controls without an accessible name: " + "; ".join(unnamed))


Journey("FilesAreUploadedRenamedMovedTrashedAndRestored").run(body)
