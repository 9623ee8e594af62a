# SPDX-License-Identifier: MIT
"""Eight threads opening and saving at once get what one thread gets, and the
codec runs with the interpreter lock released."""

import io
import sys
import threading

from PIL import Image

from conftest import many_colors


def test_eight_threads_open_and_save_at_once():
    sources = [many_colors(2 + 30 * i, side=96) for i in range(8)]
    expected = [Image.open(io.BytesIO(s)).convert("RGBA").tobytes() for s in sources]
    barrier = threading.Barrier(8)
    failures = []

    def work(i):
        try:
            barrier.wait()
            for _ in range(5):
                with Image.open(io.BytesIO(sources[i])) as im:
                    out = io.BytesIO()
                    im.save(out, "XPM")
                with Image.open(io.BytesIO(out.getvalue())) as back:
                    if back.convert("RGBA").tobytes() != expected[i]:
                        failures.append(f"thread {i}: other pixels")
        except Exception as error:  # noqa: BLE001 (reported below)
            failures.append(f"thread {i}: {error!r}")

    threads = [threading.Thread(target=work, args=(i,)) for i in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []


def ran_beside(action):
    """Whether the main thread got to run while `action` ran in another.

    With a switch interval far longer than the action, a thread that holds
    the lock keeps it until it is done; only a thread that releases it lets
    the main thread, waiting for it, run in between."""
    started = threading.Event()
    done = []

    def work():
        started.set()
        action()
        done.append(True)

    interval = sys.getswitchinterval()
    sys.setswitchinterval(100)
    try:
        thread = threading.Thread(target=work)
        thread.start()
        started.wait()
        beside = not done
        thread.join()
    finally:
        sys.setswitchinterval(interval)
    return beside


def test_load_and_save_release_the_interpreter_lock():
    # Large enough that the codec works for tens of milliseconds.
    data = many_colors(64, side=2048)
    im = Image.open(io.BytesIO(data))
    assert ran_beside(im.load)
    assert ran_beside(lambda: im.save(io.BytesIO(), "XPM"))
