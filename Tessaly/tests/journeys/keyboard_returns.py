"""By keyboard alone, the keys come back where they were. A key file chosen
in the editor's chooser by its name typed and Return, while the completions
show, gives the editor back in front with the keys on Choose, which Tab
moves on from; the editor cancelled gives the Connections window back.
Delete twice in a row moves two files to the server trash: the row that
takes the first one's place is chosen, so the second Delete acts on it.
The transfers panel that a download shows by itself closes at Escape, the
keys staying on the folder outline, and goes when Settings comes in front."""

import os
import subprocess
import time

from journey import *

NAME = "Returns server"
FILES = ("one.txt", "three.txt", "two.txt", "zone.txt")  # as the outline orders them
KEY = "id_returns"
TRASH = ".tessaly-trash"


def active(window):
    try:
        return window.getState().contains(pyatspi.STATE_ACTIVE)
    except Exception:
        return False


def trashed_names(account):
    found = set()
    for _, _, files in os.walk(os.path.join(account["home"], TRASH)):
        found.update(files)
    return found


def key_chosen_by_return(app, focus):
    """Choose… pressed from the keyboard, the key's name typed and Return
    while the completions show: the editor is in front again, the keys on
    Choose…, and Tab moves them on within it."""
    path = os.path.join(HOME, ".ssh", KEY)
    activate("Connections")
    key("ctrl+n")
    editor = app.window("New Connection")
    press(need(editor, "radio button", "Key file"))
    choose = tab_until(focus, "push button", "Choose…", what="the key file's Choose button")
    key("space")
    chooser = app.window("Choose a Key File")
    wait_until(lambda: active(chooser), "the key chooser in front")
    type_text(KEY)
    # The completions show under the name field.
    time.sleep(1.0)
    screenshot("key-chooser-completions")
    key("Return")
    app.no_window("Choose a Key File")
    wait_until(lambda: text_of(need(editor, "text", "Key file")) == path, "the key's path in the editor")
    wait_until(lambda: active(editor), "the editor in front again")
    wait_until(lambda: is_node(focus.now(timeout=1), "push button", "Choose…"), "the keys back on Choose…",
               timeout=5)
    screenshot("editor-back-with-the-keys-on-choose")
    key("Tab")
    moved = focus.now()
    if moved is None or not showing(moved) or top_of(moved) != top_of(choose) or is_node(moved, "push button",
                                                                                           "Choose…"):
        raise JourneyFailure(f"Tab after the chooser went to {said(moved) if moved else 'nothing'}")
    key("Escape")
    app.no_window("New Connection")
    connections = app.window("Connections")
    wait_until(lambda: active(connections), "the Connections window in front again")
    held = focus.now()
    if held is None or top_of(held) != top_of(connections) or not showing(held):
        raise JourneyFailure(f"after the editor closed the focus is on {said(held) if held else 'nothing'}")


def deleted_twice(app, focus, server, account):
    """Delete, confirmed from the keys, then Delete again at once: the row
    that took the first file's place goes the same way."""
    activate(NAME)
    tab_until(focus, "tree", "Folder contents", what="the folder outline")
    type_text(FILES[0])
    time.sleep(0.5)
    for gone in FILES[:2]:
        key("Delete")
        asked = f"Move “{gone}” to the server trash?"
        try:
            app.alert(asked, timeout=10)
        except JourneyFailure:
            raise JourneyFailure(f"Delete asked nothing about {gone}: the focus is on {said(focus.now())}")
        key("shift+Tab")
        if not is_node(focus.now(), "push button", "Move to Server Trash"):
            raise JourneyFailure(f"Shift+Tab in the delete sheet went to {said(focus.now())}")
        key("Return")
        app.no_alert(asked)
        no_row(server, gone)
        wait_until(lambda: gone in trashed_names(account), f"{gone} in the server trash on the server's disk")
        screenshot(f"deleted-{gone.split('.')[0]}")
    need_row(server, FILES[2])
    if not os.path.exists(os.path.join(account["home"], FILES[2])):
        raise JourneyFailure(f"{FILES[2]} went too")


def panel_closed_by_escape(app, focus, server):
    """The panel a download shows by itself closes at Escape, the keys on
    the outline; shown again, it goes as Settings comes in front."""
    activate(NAME)
    type_text(FILES[2])
    time.sleep(0.5)
    key("ctrl+shift+d")
    downloaded = os.path.join(HOME, "Downloads", FILES[2])
    wait_until(lambda: os.path.exists(downloaded), "the file in ~/Downloads", timeout=30)
    app.window("Transfers")
    screenshot("panel-shown-by-a-download")
    key("Escape")
    app.no_window("Transfers", timeout=5)
    held = focus.now()
    if top_of(held) != top_of(server) or not (is_node(held, "tree", "Folder contents")
                                              or is_node(held, "table cell", contains=FILES[2])):
        raise JourneyFailure(f"after Escape closed the panel the focus is on {said(held)}")
    # Another file, which the downloads folder does not hold yet.
    type_text(FILES[3])
    time.sleep(0.5)
    key("ctrl+shift+d")
    app.window("Transfers", timeout=30)
    key("ctrl+comma")
    settings = app.window("General")
    wait_until(lambda: active(settings), "Settings in front")
    app.no_window("Transfers", timeout=5)
    screenshot("settings-in-front-no-panel")
    key("Escape")
    app.no_window("General")


def body(j):
    j.server = Server()
    account = j.server.account()
    home = account["home"]
    for name in FILES:
        as_account(account, "sh", "-c", f"printf 'the text of {name}\\n' > '{home}/{name}'")
    os.makedirs(os.path.join(HOME, ".ssh"), mode=0o700, exist_ok=True)
    subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", os.path.join(HOME, ".ssh", KEY)],
                   check=True)
    app = j.app()
    app.window("Connections", timeout=40)
    focus = Focus()
    try:
        with j.step("a connection is saved"):
            save_connection(app, j.server, account, NAME)

        with j.step("a key chosen by its name and Return gives the editor back with the keys on Choose"):
            key_chosen_by_return(app, focus)

        with j.step("Delete twice in a row moves the file and then the one that took its place"):
            server = open_connection(app, NAME)
            need_row(server, FILES[0])
            deleted_twice(app, focus, server, account)

        with j.step("Escape closes the panel a download shows, and Settings in front takes it away"):
            panel_closed_by_escape(app, focus, server)
    finally:
        focus.close()


Journey("KeyboardAloneTheKeysComeBackAfterAChooserADeleteAndThePanel").run(body)
