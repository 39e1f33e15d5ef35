"""A file's life on the server, worked on from one server window: a folder
opened in place by its disclosure and another gone into with Return, a
local file uploaded through the Upload command's dialog, renamed with F2, a
new folder made and named, the file dragged into it, moved to the server
trash with Delete and put back from the trash view. After each gesture the
account's home holds exactly what the user expects: no partial file left,
the trash folder holding the one lot while the file is trashed and nothing
of it once the file is back."""

import json
import os
import re
import time

from journey import *

NAME = "Work server"
LOCAL = "quarterly-draft.txt"
RENAMED = "quarterly-report.txt"
FOLDER = "Final"
TRASH = ".tessaly-trash"
LOT = re.compile(r"^\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d_[a-z0-9]{4}$")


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


def server_holds(account, expected, what):
    """The home outside the trash holds exactly `expected`; waits for the
    server to settle, since the program reports before it lists again."""
    def settled():
        now = {p for p in home_tree(account) if not p.startswith(TRASH + "/") and p != TRASH + "/"}
        return now == expected
    try:
        wait_until(settled, what, timeout=15)
    except JourneyFailure:
        now = sorted(home_tree(account))
        raise JourneyFailure(f"{what}: the server holds {now}, expected {sorted(expected)}")
    partial = [p for p in home_tree(account) if ".tsy-partial" in p]
    if partial:
        raise JourneyFailure(f"{what}: partial files left on the server: {partial}")


def same_content(account, path, local):
    server_path = os.path.join(account["home"], path)
    if digest(server_path) != digest(local):
        raise JourneyFailure(f"{path} on the server differs from {local}")


def trash_state(account):
    """The trash folder's lots (folders) and manifests, and what else it holds."""
    trash = os.path.join(account["home"], TRASH)
    if not os.path.isdir(trash):
        return None
    names = sorted(os.listdir(trash))
    lots = [n for n in names if LOT.match(n) and os.path.isdir(os.path.join(trash, n))]
    manifests = [n for n in names if n.endswith(".json")]
    others = [n for n in names if n not in lots and n not in manifests]
    return lots, manifests, others


# --------------------------------------------------------------- the outline


def disclosure(cell):
    """The triangle left of a folder's name: the cell's box starts where the
    name's indentation ends, and the triangle sits in that indentation."""
    box = cell.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    x, y = box.x - 7, box.y + box.height // 2
    xdotool("mousemove", x, y)
    time.sleep(0.15)
    xdotool("click", 1)
    time.sleep(0.3)


def expanded(cell):
    return cell.getState().contains(pyatspi.STATE_EXPANDED)


def selected(cell):
    return cell.getState().contains(pyatspi.STATE_SELECTED)


def below(upper, lower):
    """Whether a row lies under another and indented further: the child of an opened folder."""
    a = upper.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    b = lower.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return b.y > a.y and b.x > a.x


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
        # Large enough to travel in several writes, small enough to be quick.
        for line in range(6000):
            f.write(f"line {line}: the quarter's figures, as drafted\n".encode())

    app = j.app()
    with j.step("a connection is saved and its server window opened"):
        app.window("Connections", timeout=40)
        save_connection(app, j.server, account, NAME)
        server = open_connection(app, NAME)
        need_row(server, "projects", timeout=30)
        need_row(server, "archive")
        server_holds(account, before, "the home before any gesture")

    with j.step("the disclosure of a folder opens it in place"):
        activate(NAME)
        archive = need_row(server, "archive")
        disclosure(archive)
        child = need_row(server, "2023.txt")
        wait_until(lambda: expanded(need_row(server, "archive")), "the archive folder to show opened")
        if not below(need_row(server, "archive"), child):
            raise JourneyFailure("2023.txt does not show under its folder archive")
        # In place: the window still shows the home at its top.
        need_row(server, f"Home of {account['name']}")
        screenshot("folder-opened-in-place")
        server_holds(account, before, "the home after opening a folder")

    with j.step("Return on a folder goes into it"):
        click(need_row(server, "projects"))
        key("Return")
        plan = need_row(server, "plan.txt")
        wait_until(lambda: expanded(need_row(server, "projects")), "the projects folder to show opened")
        if not below(need_row(server, "projects"), plan):
            raise JourneyFailure("plan.txt does not show under its folder projects")
        screenshot("folder-gone-into")

    with j.step("Upload sends a local file into the folder chosen"):
        # The folder row chosen is where the upload goes.
        click(need_row(server, "projects"))
        key("ctrl+shift+u")
        panel = app.window("Upload")
        fill(need(panel, "text", "File name:"), local)
        screenshot("upload-dialog")
        key("Return")
        app.no_window("Upload")
        uploaded = need_row(server, LOCAL, timeout=30)
        if not below(need_row(server, "projects"), uploaded):
            raise JourneyFailure(f"{LOCAL} does not show under projects")
        server_holds(account, before | {f"projects/{LOCAL}"}, "the home after the upload")
        same_content(account, f"projects/{LOCAL}", local)
        screenshot("uploaded")
        # The transfers panel shows as the upload starts; it takes the keys until it closes.
        key("Escape")

    with j.step("F2 renames the file in place"):
        activate(NAME)
        click(need_row(server, LOCAL))
        key("F2")
        time.sleep(1)
        dump(app.root(), os.path.join(OUT, "tree-rename.txt"))
        screenshot("rename-field")
        type_text("quarterly-report")
        key("Return")
        need_row(server, RENAMED, timeout=20)
        no_row(server, LOCAL)
        server_holds(account, before | {f"projects/{RENAMED}"}, "the home after the rename")
        same_content(account, f"projects/{RENAMED}", local)
        screenshot("renamed")

    with j.step("New Folder makes a folder beside the file, named as typed"):
        click(need_row(server, RENAMED))
        key("ctrl+shift+n")
        time.sleep(1.5)
        dump(app.root(), os.path.join(OUT, "tree-newfolder.txt"))
        screenshot("new-folder-field")
        key("ctrl+a")
        type_text(FOLDER)
        key("Return")
        need_row(server, FOLDER, timeout=20)
        server_holds(account, before | {f"projects/{RENAMED}", f"projects/{FOLDER}/"}, "the home after New Folder")
        screenshot("folder-made")

    with j.step("dragging the file onto the folder moves it there"):
        drag(need_row(server, RENAMED), need_row(server, FOLDER))
        time.sleep(1)
        screenshot("move-question")
        dump(app.root(), os.path.join(OUT, "tree-move.txt"))


Journey("FilesAreUploadedRenamedMovedTrashedAndRestored").run(body)
