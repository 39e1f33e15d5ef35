"""A key file with a pass phrase: a connection that signs in with it, its
pass phrase left out of the editor, asks for it once when it opens; kept in
the keyring by the question's remember choice, it is not asked again after
the program is quit and started anew, and it never lands in the app's own
files."""

import json
import os
import secrets
import subprocess
import time

from journey import *

NAME = "Key server"
KEY_NAME = "journey_ed25519"
KEY_PATH = os.path.join(HOME, ".ssh", KEY_NAME)
# A throwaway value made for this run alone; it is never logged.
PHRASE = "journey-" + secrets.token_hex(8)
SERVICE = "com.marlowen.tessaly"

PASSPHRASE_QUESTION = "Passphrase of the Key"
HOST_KEY_QUESTION = "Trust the server key of 127.0.0.1?"
HOME_ROWS = ("key-notes.txt", "projects")


def make_key(account):
    """The key made as a user makes one with OpenSSH, its public half allowed
    on the account."""
    os.makedirs(os.path.dirname(KEY_PATH), mode=0o700, exist_ok=True)
    subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", PHRASE, "-C", "journey@tessaly",
                    "-f", KEY_PATH], check=True, capture_output=True, timeout=30)
    with open(KEY_PATH + ".pub") as f:
        public = f.read().strip()
    # sshd reads this file at each sign-in; it stays the account's own.
    with open(account["authorized_keys"], "a") as f:
        f.write(public + "\n")
    # The key's private half really is enciphered: without the phrase it opens not.
    opened = subprocess.run(["ssh-keygen", "-y", "-P", "", "-f", KEY_PATH], capture_output=True,
                            timeout=30)
    if opened.returncode == 0:
        raise JourneyFailure("the key made opens without its pass phrase")


def make_home(account):
    as_account(account, "sh", "-c", f"echo hello > '{account['home']}/key-notes.txt'")
    as_account(account, "mkdir", os.path.join(account["home"], "projects"))


def questions_shown(app, title):
    titles = app.safe_titles()
    if not isinstance(titles, list):
        return []
    return [t for t in titles if title in t]


def while_unasked(app, check, what, timeout=30):
    """check() until it gives something true, failing as soon as a pass
    phrase question shows: a kept pass phrase is never asked again."""
    def unasked():
        if questions_shown(app, PASSPHRASE_QUESTION):
            screenshot("asked-again")
            raise Fatal(f"the pass phrase was asked again while waiting for {what}")
        return check()
    return wait_until(unasked, what, timeout)


def linger_unasked(app, seconds):
    """Watches a while longer: a question that came late is as wrong as an early one."""
    end = time.monotonic() + seconds
    while_unasked(app, lambda: time.monotonic() >= end, f"{seconds} s to pass", timeout=seconds + 5)


def home_rows_shown(app):
    window = next((w for w in app.windows() if NAME in w.name and "Connections" not in w.name), None)
    if window is None:
        return None
    for name in HOME_ROWS:
        if row_named(window, name) is None:
            return None
    return window


def saved_connection():
    with open(os.path.join(APP_FOLDER, "connections.json")) as f:
        data = json.load(f)
    listed = data if isinstance(data, list) else data.get("connections", [])
    found = [c for c in listed if c.get("name") == NAME]
    if len(found) != 1:
        raise JourneyFailure(f"connections.json holds {len(found)} connections named '{NAME}'")
    return found[0]


def keyring_secret(account_name):
    """The secret the keyring holds under the app's service and that account,
    read the way the desktop's own tools read it; None when it holds none;
    False when this computer has no libsecret bindings to ask with."""
    try:
        import gi
        gi.require_version("Secret", "1")
        from gi.repository import Secret
    except (ImportError, ValueError):
        return False
    schema = Secret.Schema.new("com.marlowen.tessaly.Secret", Secret.SchemaFlags.DONT_MATCH_NAME,
                               {"service": Secret.SchemaAttributeType.STRING,
                                "account": Secret.SchemaAttributeType.STRING})
    return Secret.password_lookup_sync(schema, {"service": SERVICE, "account": account_name}, None)


def phrase_in_files(folder):
    """The files under folder that hold the pass phrase in clear."""
    needle = PHRASE.encode()
    holding = []
    for root, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            try:
                with open(path, "rb") as f:
                    if needle in f.read():
                        holding.append(path)
            except OSError:
                pass
    return holding


def body(j):
    j.server = Server()
    account = j.server.account()
    make_home(account)

    with j.step("a key file with a pass phrase is made in ~/.ssh and allowed on the account"):
        make_key(account)

    app = j.app()
    with j.step("a connection that signs in with the key file is saved, its pass phrase not typed"):
        app.window("Connections", timeout=40)
        editor = new_connection_form(app, j.server, account, NAME)
        # Leaving the field reads the key: the editor learns it needs a pass phrase.
        choose_key_file(editor, KEY_PATH)
        need(editor, "password text", "Passphrase", timeout=10)
        screenshot("editor-key-file")
        press(need(editor, "push button", "Save"))
        app.no_window("New Connection")
        window = app.window("Connections")
        need(window, "list item", contains=NAME, into_large=True)
        saved = saved_connection()
        auth = saved.get("auth", {})
        if auth.get("kind") != "key_file" or auth.get("file") != KEY_PATH:
            raise JourneyFailure(f"the connection was saved signing in by {auth}, not by the key file")
        if saved.get("secret_kept"):
            raise JourneyFailure("the connection says a secret is kept before any was given")

    with j.step("opened, it asks for the pass phrase once, with the choice to keep it in the keyring"):
        activate("Connections")
        click(need(window, "list item", contains=NAME, into_large=True))
        key("Return")
        app.window(NAME, timeout=30)
        # The server is new to this home: its key is trusted first.
        trust = app.window(HOST_KEY_QUESTION, timeout=30)
        press(need(trust, "push button", "Connect"))
        question = app.window(PASSPHRASE_QUESTION, timeout=30)
        need(question, "label", contains=f"“{KEY_NAME}”")
        field = need(question, "password text", "Passphrase")
        remember = need(question, "check box", contains="Remember")
        if "keyring" not in remember.name:
            raise JourneyFailure(f"the remember choice does not say where it keeps the pass phrase: "
                                 f"'{remember.name}'")
        if not remember.getState().contains(pyatspi.STATE_CHECKED):
            # The keyring is the choice a user makes here; the journey makes it either way.
            press(remember)
        wait_until(lambda: remember.getState().contains(pyatspi.STATE_CHECKED),
                   "the remember choice to be on", timeout=5)
        click(field)
        type_text(PHRASE)
        screenshot("passphrase-question")
        press(need(question, "push button", "Connect"))
        app.no_window(PASSPHRASE_QUESTION, timeout=10)

    with j.step("the server window shows the home folder, and the pass phrase is not asked again"):
        while_unasked(app, lambda: home_rows_shown(app), "the home folder's rows")
        linger_unasked(app, 3)
        app.no_window("Connections")
        screenshot("server-window")

    with j.step("the pass phrase is in the keyring, never in the app's files"):
        saved = saved_connection()
        if not saved.get("secret_kept"):
            raise JourneyFailure("the connection does not say that its pass phrase is kept")
        kept = keyring_secret(saved["id"] + ".passphrase")
        if kept is False:
            log("  no libsecret bindings (python3-gi with gir1.2-secret-1): the keyring is not read")
        elif kept is None:
            raise JourneyFailure("the keyring holds no pass phrase for the connection")
        elif kept != PHRASE:
            raise JourneyFailure("the keyring holds another value than the pass phrase given")
        if kept is not False and keyring_secret(saved["id"] + ".password") is not None:
            raise JourneyFailure("a password was kept for a connection that signs in by key")
        holding = phrase_in_files(APP_FOLDER) + phrase_in_files(os.environ["XDG_CONFIG_HOME"])
        if holding:
            raise JourneyFailure(f"the pass phrase lies in clear in {holding}")

    with j.step("Ctrl+Q ends the program"):
        activate(NAME)
        key("ctrl+q")
        status = app.wait_exit(5)
        if status != 0:
            raise JourneyFailure(f"tsy ended with exit status {status}")

    app = j.app()
    with j.step("started again, the connection signs in without asking for its pass phrase"):
        # The window of the connection comes back by itself, or is opened
        # again from the list; either way no question may show.
        def a_window():
            titles = app.window_titles()
            if any(NAME in t for t in titles):
                return "server"
            if any("Connections" in t for t in titles):
                return "connections"
            return None
        shown = while_unasked(app, a_window, "a window", timeout=40)
        if shown == "connections" and not any(NAME in t for t in app.window_titles()):
            log("  the server window did not come back by itself: opened from the list")
            window = app.window("Connections")
            activate("Connections")
            click(need(window, "list item", contains=NAME, into_large=True))
            key("Return")
        # Signed in, the window's title names the account and the server. A
        # window that comes back by itself puts no question: only a
        # sign-in that happened shows that the keyring gave the pass phrase.
        signed_in = f"{NAME} \u2014 {account['name']}@127.0.0.1"
        while_unasked(app, lambda: any(signed_in in t for t in app.window_titles()),
                      "the window to sign in")
        if questions_shown(app, HOST_KEY_QUESTION):
            raise JourneyFailure("the trusted server key was asked about again")
        app.must_live()

    with j.step("the window shows the home folder again, and nothing is asked"):
        try:
            while_unasked(app, lambda: home_rows_shown(app), "the home folder's rows")
        finally:
            screenshot("server-window-again")
        linger_unasked(app, 3)
        app.must_live()

    with j.step("Ctrl+Q ends the program again"):
        activate(NAME)
        key("ctrl+q")
        app.wait_exit(5)


Journey("AKeysPassPhraseIsAskedOnceAndKeptInTheKeyring").run(body)
