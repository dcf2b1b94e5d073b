# SPDX-License-Identifier: GPL-3.0-or-later
"""Check streams: asks each channel's address whether it answers, and marks
the answer on the channel as stream_ok (True or False).

The selected channels are checked, or every channel of the level shown when
none is selected. Each address gets an HTTP HEAD request; when the server
refuses HEAD (an error status, or a connection closed without an answer) a
GET of the first kilobyte (Range: bytes=0-1023) follows. Redirects are
followed up to MAX_REDIRECTS; a redirect back to an address already visited
is a failure. Any 2xx answer is ok. Addresses that are not http or https
(rtmp://, udp://, files) are not checked: their stream_ok is removed, since
an old mark would no longer say anything.

The network work runs in the background (window.start_task): the editor stays
usable, the progress pop-up's "Cancel" stops it, and the marks are written
when it ends, as one undo step.
"""

import base64
import concurrent.futures
import http.client
import socket
import ssl
import threading
import time
import urllib.parse

TIMEOUT = 5.0  # seconds a connection or a read may wait
DEADLINE = 15.0  # seconds a whole probe (HEAD, GET, redirects) may take: a server may drip its answer
WORKERS = 8  # addresses probed at the same time
MAX_REDIRECTS = 5
USER_AGENT = "Vestrel-stream-check/1"
REDIRECTS = (301, 302, 303, 307, 308)


class ProbeError(Exception):
    """A probe's failure; retry says whether a GET may still succeed after a failed HEAD."""

    def __init__(self, reason, retry=False):
        super().__init__(reason)
        self.reason = reason
        self.retry = retry


def is_checkable(url):
    return isinstance(url, str) and urllib.parse.urlsplit(url.strip()).scheme.lower() in ("http", "https")


def _request(url, method, headers, timeout, deadline):
    """One request: (status, Location header or None). Reads at most a kilobyte of a body.
    deadline: time.monotonic() by which it ends, however slowly the server answers."""
    parts = urllib.parse.urlsplit(url)
    if not parts.hostname:
        raise ProbeError("no host in the address")
    target = urllib.parse.quote(parts.path or "/", safe="/%:@!$&'()*+,;=-._~")
    if parts.query:
        target += "?" + urllib.parse.quote(parts.query, safe="/%:@!$&'()*+,;=-._~?")
    headers = dict(headers, **{"User-Agent": USER_AGENT})
    if parts.username is not None:
        credentials = f"{urllib.parse.unquote(parts.username)}:{urllib.parse.unquote(parts.password or '')}"
        headers["Authorization"] = "Basic " + base64.b64encode(credentials.encode()).decode("ascii")
    try:
        port = parts.port
    except ValueError:
        raise ProbeError("bad port in the address")
    left = deadline - time.monotonic()
    if left <= 0:
        raise ProbeError("timed out")
    wait = min(timeout, left)
    if parts.scheme.lower() == "https":
        conn = http.client.HTTPSConnection(parts.hostname, port, timeout=wait, context=ssl.create_default_context())
    else:
        conn = http.client.HTTPConnection(parts.hostname, port, timeout=wait)
    # The time-out is per read: a byte now and then keeps every read alive. At the
    # deadline the connection is cut, which ends whatever read is waiting.
    cut = threading.Event()

    def cut_off():
        cut.set()
        sock = conn.sock
        if sock is not None:
            try:
                socket.socket.shutdown(sock, socket.SHUT_RDWR)
            except OSError:
                pass

    timer = threading.Timer(left, cut_off)
    timer.daemon = True
    timer.start()
    try:
        conn.connect()
        if cut.is_set():
            raise TimeoutError()
        conn.request(method, target, headers=headers)
        response = conn.getresponse()
        if method != "HEAD":
            response.read(1024)  # a live stream never ends: a kilobyte says enough
        return response.status, response.getheader("Location")
    except ProbeError:
        raise
    except Exception as e:
        if cut.is_set() or isinstance(e, TimeoutError):
            raise ProbeError("timed out") from None
        if isinstance(e, ConnectionRefusedError):
            raise ProbeError("connection refused") from None
        if isinstance(e, ssl.SSLError):
            raise ProbeError(f"TLS: {e.reason or e}") from None
        if isinstance(e, (http.client.HTTPException, ConnectionResetError)):
            # Some servers drop the connection on HEAD: worth a GET.
            raise ProbeError(f"no valid answer ({type(e).__name__})", retry=True) from None
        if isinstance(e, OSError):
            raise ProbeError(e.strerror or str(e)) from None
        raise
    finally:
        timer.cancel()
        conn.close()


def _follow(url, method, headers, timeout, deadline, max_redirects):
    """Follows redirects from url; the final status. Raises ProbeError."""
    visited = {url}
    for _ in range(max_redirects + 1):
        status, location = _request(url, method, headers, timeout, deadline)
        if status not in REDIRECTS or not location:
            return status
        url = urllib.parse.urljoin(url, location.strip())
        if not is_checkable(url):
            raise ProbeError("redirected to an address that is not http or https")
        if url in visited:
            raise ProbeError("redirect loop")
        visited.add(url)
    raise ProbeError(f"more than {max_redirects} redirects")


def probe(url, timeout=TIMEOUT, max_redirects=MAX_REDIRECTS, deadline=DEADLINE):
    """{"ok": True/False, "status": the last HTTP status or None, "reason": text}; ok is None
    for an address that is not http or https. Never raises: every failure is a result.
    timeout bounds each connection and read, deadline the whole probe (seconds)."""
    if not is_checkable(url):
        return {"ok": None, "status": None, "reason": "not http or https"}
    url = url.strip()
    status, reason = None, ""
    ends = time.monotonic() + deadline
    for method, headers in (("HEAD", {}), ("GET", {"Range": "bytes=0-1023"})):
        try:
            status = _follow(url, method, headers, timeout, ends, max_redirects)
        except ProbeError as e:
            status, reason = None, e.reason
            if e.retry:
                continue
            break
        except Exception as e:  # anything else the standard library raises on odd input
            return {"ok": False, "status": None, "reason": f"{type(e).__name__}: {e}"}
        if 200 <= status < 300:
            return {"ok": True, "status": status, "reason": f"HTTP {status}"}
        reason = f"HTTP {status}"
        if status < 400:
            break  # a 1xx or an unfollowable 3xx: GET would see the same
    return {"ok": False, "status": status, "reason": reason}


def check_urls(urls, progress=None, timeout=TIMEOUT, workers=WORKERS, max_redirects=MAX_REDIRECTS,
               deadline=DEADLINE):
    """Probes each distinct http(s) address once, `workers` at a time: {url: probe result}.
    When progress.cancelled becomes true, returns at once with what was done so far
    (probes still running end on their own within their deadline)."""
    unique = list(dict.fromkeys(u.strip() for u in urls if is_checkable(u)))
    total = len(unique)
    results = {}
    if progress is not None:
        progress.update(0, total, f"0 of {total} checked")
    if not unique:
        return results
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=max(1, min(workers, total)))
    futures = {pool.submit(probe, u, timeout, max_redirects, deadline): u for u in unique}
    waiting = set(futures)
    try:
        while waiting:
            if progress is not None and progress.cancelled:
                break
            done, waiting = concurrent.futures.wait(waiting, timeout=0.1,
                                                    return_when=concurrent.futures.FIRST_COMPLETED)
            for f in done:
                results[futures[f]] = f.result()
            if done and progress is not None:
                progress.update(len(results), total, f"{len(results)} of {total} checked")
    finally:
        pool.shutdown(wait=not waiting, cancel_futures=True)
    return results


def mark_channels(channels, results):
    """Writes stream_ok on each channel from results; (ok, failed, not checked, not reached,
    failures as (name, reason))."""
    ok = failed = skipped = unreached = 0
    failures = []
    for channel in channels:
        url = channel.get("url")
        if not is_checkable(url):
            channel.pop("stream_ok", None)
            skipped += 1
            continue
        result = results.get(url.strip())
        if result is None:  # cancelled before its turn
            unreached += 1
            continue
        channel["stream_ok"] = result["ok"]
        if result["ok"]:
            ok += 1
        else:
            failed += 1
            failures.append((channel.get("name", ""), result["reason"]))
    return ok, failed, skipped, unreached, failures


def summary(ok, failed, skipped, unreached, failures, limit=10):
    lines = [f"{ok} ok, {failed} failed, {skipped} not checked (not http or https)."]
    if unreached:
        lines.append(f"Cancelled: {unreached} were not reached and keep their old mark.")
    if failures:
        lines.append("")
        lines.extend(f"{name or '(no name)'}: {reason}" for name, reason in failures[:limit])
        if len(failures) > limit:
            lines.append(f"... and {len(failures) - limit} more")
    return "\n".join(lines)


def channels_to_check(window):
    """The selected channels of the level shown, or all of its channels when none is selected.
    Rows hold copies of the records: the level's own records are found by their _unique_id."""
    helper = window.editor_helper
    level = helper.get_current_data()
    channels = level.get("_channels", []) if isinstance(level, dict) else level
    channels = [c for c in channels if isinstance(c, dict)]
    ids = {r["data"].get("_unique_id") for r in helper.items if r["item_type"] == "channel" and r["selected"]}
    ids.discard(None)
    picked = [c for c in channels if c.get("_unique_id") in ids]
    return picked or channels


class CheckStreams:
    def __init__(self, config_manager, **kwargs):
        self.name = "Tools/Check streams"

    def get_functions(self):
        return [("Check selected channels (or the level)", self.check)]

    def check(self, window):
        channels = channels_to_check(window)
        if not channels:
            window.show_popup("Check streams", "No channels to check here.")
            return
        urls = [c.get("url") for c in channels]  # plain text for the thread

        def work(progress):
            return check_urls(urls, progress)

        def done(results):
            window.show_popup("Check streams", summary(*mark_channels(channels, results)))

        window.start_task("Checking streams", work, done)


plugin_class = CheckStreams
