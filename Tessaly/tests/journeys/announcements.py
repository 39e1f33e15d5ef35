"""What a screen reader hears without moving: a file downloaded from the
window in front is read out as it arrives, a connection lost and then
restored is read out as each comes, each time by an object of the
notification role that shows with the words as its name; the Connections
window's row of a connection whose window is open says so; a server window
minimised keeps its title as its name."""

import os
import subprocess
import time

from journey import *


class Notifications:
    """The texts the program gives to read out, as a screen reader hears
    them: an object of the notification role that became showing, or was
    renamed while it shows."""

    EVENTS = ("object:state-changed:showing", "object:property-change:accessible-name")

    def __init__(self):
        from gi.repository import GLib
        self.context = GLib.MainContext.default()
        self.heard = []
        for event in self.EVENTS:
            pyatspi.Registry.registerEventListener(self.hear, event)

    def hear(self, event):
        try:
            source = event.source
            if source.getRoleName() != "notification":
                return
            if event.type.startswith("object:state-changed:showing") and not event.detail1:
                return
            if source.name and (not self.heard or self.heard[-1] != source.name):
                self.heard.append(source.name)
        except Exception:
            pass  # gone meanwhile

    def pump(self):
        for _ in range(1000):
            if not self.context.iteration(False):
                break

    def need(self, *words, timeout=WAIT):
        """The first text heard that holds every one of `words`."""
        def found():
            self.pump()
            return next((text for text in self.heard if all(word in text for word in words)), None)
        return wait_until(found, f"a notification saying {words} (heard: {self.heard})", timeout)

    def close(self):
        for event in self.EVENTS:
            pyatspi.Registry.deregisterEventListener(self.hear, event)


def body(j):
    j.server = Server()
    account = j.server.account()
    as_account(account, "sh", "-c", f"echo 'notes on the server' > '{account['home']}/notes.txt'")
    app = j.app()
    app.window("Connections", timeout=40)
    # Through the fault proxy, which the journey cuts.
    save_connection(app, j.server, account, "Watched", port=j.server.proxy_port)

    with j.step("the Connections window's row says its connection's window is open"):
        server = open_connection(app, "Watched")
        activate("Watched")
        key("ctrl+k")
        connections = app.window("Connections")
        row = need(connections, "list item", "Watched", into_large=True)
        wait_until(lambda: "Open" in (row.description or ""), f"the row to say Open (it says '{row.description}')")
        key("Escape")

    notifications = Notifications()
    with j.step("a file downloaded is read out as it arrives"):
        activate("Watched")
        click(need_row(server, "notes.txt"))
        press(need(server, "push button", "Download"))
        said = notifications.need("notes.txt", "arrived", timeout=30)
        log(f"heard: {said}")
        wait_until(lambda: os.path.exists(os.path.join(HOME, "Downloads", "notes.txt")), "the file in Downloads")
        # The transfers panel that showed by itself goes at a click in the
        # list, uncovering the banner to come.
        click(need_row(server, "notes.txt"))

    with j.step("a connection lost, then restored, is read out as each comes"):
        activate("Watched")
        j.server.proxy("refuse on")
        j.server.proxy("cut")
        said = notifications.need("connection was lost", timeout=30)
        log(f"heard: {said}")
        screenshot("connection-lost")
        j.server.proxy("refuse off")
        said = notifications.need("connection is back", timeout=60)
        log(f"heard: {said}")

    with j.step("a server window minimised keeps its title as its name"):
        title = server.name
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Watched"], capture_output=True,
                               text=True)
        window_id = found.stdout.split()[-1]
        xdotool("windowminimize", "--sync", window_id)

        def minimised():
            state = subprocess.run(["xprop", "-id", window_id, "_NET_WM_STATE"], capture_output=True, text=True)
            return "_NET_WM_STATE_HIDDEN" in state.stdout
        wait_until(minimised, "the window manager to minimise the server window")
        time.sleep(0.5)
        if server.name != title:
            raise JourneyFailure(f"minimised, the window is named '{server.name}', not '{title}'")

    notifications.close()


Journey("AScreenReaderHearsTransfersAndTheConnectionAndTheWindowsStates").run(body)
