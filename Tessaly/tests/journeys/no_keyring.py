"""A desktop without a keyring: no Secret Service runs, and none is started
when asked. Nothing offers to remember a secret there; a connection saved
with its password typed is saved once, the editor closes and says that the
password will be asked; opened, it asks the password without offering the
keyring; and a key file without a pass phrase signs in without a question."""

import json
import os
import subprocess
import time

from journey import *

PASSWORD_NAME = "Plain server"
KEY_NAME = "Plain key server"
KEY_FILE = "journey_plain_ed25519"
KEY_PATH = os.path.join(HOME, ".ssh", KEY_FILE)
HOST_KEY_QUESTION = "Trust the server key of 127.0.0.1?"
NOT_KEPT = "the keyring did not keep its secret"
PASSPHRASE_QUESTION = "Passphrase of the Key"
HOME_ROWS = ("notes.txt", "projects")


def secret_service_reachable():
    """Whether the session bus has a Secret Service, running or startable."""
    from gi.repository import Gio, GLib
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    def ask(method, *arguments):
        reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                              method, GLib.Variant("(s)", arguments) if arguments else None, None,
                              Gio.DBusCallFlags.NONE, 5000, None)
        return reply.unpack()[0]
    return ask("NameHasOwner", "org.freedesktop.secrets") or \
        "org.freedesktop.secrets" in ask("ListActivatableNames")


def make_key(account):
    """A key without a pass phrase, made as a user makes one, allowed on the account."""
    os.makedirs(os.path.dirname(KEY_PATH), mode=0o700, exist_ok=True)
    subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "journey@tessaly", "-f", KEY_PATH],
                   check=True, capture_output=True, timeout=30)
    with open(KEY_PATH + ".pub") as f:
        public = f.read().strip()
    with open(account["authorized_keys"], "a") as f:
        f.write(public + "\n")


def saved_named(name):
    with open(os.path.join(APP_FOLDER, "connections.json")) as f:
        data = json.load(f)
    listed = data if isinstance(data, list) else data.get("connections", [])
    return [c for c in listed if c.get("name") == name]


def remember_boxes(window):
    return [box.name for box in find_all(window, "check box") if "Remember" in (box.name or "")]


def home_rows_shown(app, name):
    window = next((w for w in app.windows() if name in w.name and "Connections" not in w.name), None)
    if window is None:
        return None
    return window if all(row_named(window, row) for row in HOME_ROWS) else None


def never_asked(app, title, check, what, timeout=30):
    def unasked():
        if any(title in t for t in app.safe_titles() if isinstance(t, str)):
            screenshot("asked")
            raise Fatal(f"'{title}' was asked while waiting for {what}")
        return check()
    return wait_until(unasked, what, timeout)


def body(j):
    j.server = Server()
    account = j.server.account()
    as_account(account, "sh", "-c", f"echo hello > '{account['home']}/notes.txt'")
    as_account(account, "mkdir", os.path.join(account["home"], "projects"))
    make_key(account)
    app = j.app()

    with j.step("the desktop has no keyring to ask"):
        if secret_service_reachable():
            raise JourneyFailure("the session bus has a Secret Service: the journey needs none")

    with j.step("the editor offers no keyring, and its Save keeps the connection once and closes"):
        window = app.window("Connections", timeout=40)
        editor = new_connection_form(app, j.server, account, PASSWORD_NAME)
        fill(need(editor, "password text", "Password"), account["password"])
        if remember_boxes(editor):
            screenshot("editor-offers-keyring")
            raise JourneyFailure(f"the editor offers the keyring: {remember_boxes(editor)}")
        press(need(editor, "push button", "Try"))
        trust = app.window(HOST_KEY_QUESTION)
        press(need(trust, "push button", "Connect"))
        need(editor, "label", contains="Home folder:", timeout=30)
        screenshot("editor-without-keyring")
        press(need(editor, "push button", "Save"))
        told = app.alert(NOT_KEPT)
        app.no_window("New Connection")
        screenshot("saved-without-its-password")
        press(need(told, "push button", "OK"))
        app.no_alert(NOT_KEPT)
        need(window, "list item", contains=PASSWORD_NAME, into_large=True)
        found = saved_named(PASSWORD_NAME)
        if len(found) != 1:
            raise JourneyFailure(f"connections.json holds {len(found)} connections named '{PASSWORD_NAME}'")
        if found[0].get("secret_kept"):
            raise JourneyFailure("the connection says its password is kept, with no keyring to keep it")

    with j.step("opened, it asks the password without offering the keyring"):
        activate("Connections")
        click(need(window, "list item", contains=PASSWORD_NAME, into_large=True))
        key("Return")
        question = app.window(f"Password for {PASSWORD_NAME}", timeout=30)
        field = need(question, "password text", contains="Password")
        if remember_boxes(question):
            screenshot("question-offers-keyring")
            raise JourneyFailure(f"the password question offers the keyring: {remember_boxes(question)}")
        click(field)
        type_text(account["password"])
        screenshot("password-question")
        press(need(question, "push button", "Connect"))
        wait_until(lambda: home_rows_shown(app, PASSWORD_NAME), "the home folder's rows", timeout=30)
        screenshot("signed-in-by-password")

    with j.step("a connection by a key file without a pass phrase is saved with nothing to keep"):
        activate(PASSWORD_NAME)
        key("ctrl+w")
        app.no_window(PASSWORD_NAME)
        window = app.window("Connections")
        editor = new_connection_form(app, j.server, account, KEY_NAME)
        choose_key_file(editor, KEY_PATH)
        # Read, the key needs no pass phrase: no row asks one.
        time.sleep(1)
        if find(editor, "password text", "Passphrase"):
            raise JourneyFailure("the editor asks a pass phrase of a key that has none")
        screenshot("editor-plain-key")
        press(need(editor, "push button", "Save"))
        app.no_window("New Connection")
        if any(NOT_KEPT in t for t in app.window_titles()) or find(window, "label", contains=NOT_KEPT):
            raise JourneyFailure("the editor says a secret was not kept where none was given")
        if len(saved_named(KEY_NAME)) != 1:
            raise JourneyFailure(f"connections.json does not hold one connection named '{KEY_NAME}'")

    with j.step("opened, the key without a pass phrase signs in without a question"):
        activate("Connections")
        click(need(window, "list item", contains=KEY_NAME, into_large=True))
        key("Return")
        never_asked(app, PASSPHRASE_QUESTION, lambda: home_rows_shown(app, KEY_NAME), "the home folder's rows")
        signed_in = f"{KEY_NAME} \u2014 {account['name']}@127.0.0.1"
        never_asked(app, PASSPHRASE_QUESTION, lambda: any(signed_in in t for t in app.window_titles()),
                    "the window to sign in")
        screenshot("signed-in-by-key")
        end = time.monotonic() + 2
        never_asked(app, PASSPHRASE_QUESTION, lambda: time.monotonic() >= end, "2 s to pass")

    with j.step("Ctrl+Q ends the program"):
        activate(KEY_NAME)
        key("ctrl+q")
        status = app.wait_exit(5)
        if status != 0:
            raise JourneyFailure(f"tsy ended with exit status {status}")


Journey("WithoutAKeyringNothingOffersItAndAPlainKeySignsInUnasked").run(body)
