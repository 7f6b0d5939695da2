#!/usr/bin/env python3
"""The launcher while it waits: idle CPU, frames rasterised per second, peak and anonymous memory, and the time from
start to the first visible content, on the sign-in screen and on the games screen, each beside its reference
measured in the same run (an empty SDL2 + OpenGL 3.3 window of the same size for memory and first frame, and for
memory also that window drawing one textured quad; the launcher's frame loop drawing empty frames for idle cost).
It also checks that the window is painted again after it is unmapped and mapped again, and what a pointer move over
a button does after the idle interval.

Runs the bench build (cmake --preset bench && cmake --build --preset bench: no sanitizers, with the test seams that
publish the drawing statistics) on a private Xvfb display with the maker's services on loopback; no timing here is a
test. Usage: bench/idle_bench.py [--build build/bench] [--seconds 10] [--runs 3]
"""
import argparse
import ctypes
import ctypes.util
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

WIDTH, HEIGHT = 1000, 500  # the launcher's window
SCREEN = (1600, 1000)


# ---- X11 through ctypes: finding a program's window, reading its pixels, unmapping and mapping it ------------------

class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte))]


class X:
    def __init__(self):
        x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
        vp, ul = ctypes.c_void_p, ctypes.c_ulong
        x.XOpenDisplay.restype = vp
        x.XDefaultRootWindow.restype = ul
        x.XDefaultRootWindow.argtypes = [vp]
        x.XQueryTree.argtypes = [vp, ul, ctypes.POINTER(ul), ctypes.POINTER(ul),
                                 ctypes.POINTER(ctypes.POINTER(ul)), ctypes.POINTER(ctypes.c_uint)]
        x.XInternAtom.restype = ul
        x.XInternAtom.argtypes = [vp, ctypes.c_char_p, ctypes.c_int]
        x.XGetWindowProperty.argtypes = [vp, ul, ul, ctypes.c_long, ctypes.c_long, ctypes.c_int, ul,
                                         ctypes.POINTER(ul), ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ul),
                                         ctypes.POINTER(ul), ctypes.POINTER(vp)]
        x.XGetImage.restype = ctypes.POINTER(XImage)
        x.XGetImage.argtypes = [vp, ul, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint, ul, ctypes.c_int]
        x.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
        x.XFree.argtypes = [vp]
        x.XUnmapWindow.argtypes = x.XMapWindow.argtypes = [vp, ul]
        x.XSync.argtypes = [vp, ctypes.c_int]
        x.XTranslateCoordinates.argtypes = [vp, ul, ul, ctypes.c_int, ctypes.c_int, ctypes.POINTER(ctypes.c_int),
                                            ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ul)]
        self._handler = ctypes.CFUNCTYPE(ctypes.c_int, vp, vp)(lambda display, error: 0)
        x.XSetErrorHandler.argtypes = [vp]
        x.XSetErrorHandler(ctypes.cast(self._handler, vp))
        self.x = x
        self.d = x.XOpenDisplay(None)
        if not self.d:
            raise RuntimeError("cannot open the X display")
        self.root = x.XDefaultRootWindow(self.d)
        self.pid_atom = x.XInternAtom(self.d, b"_NET_WM_PID", 0)

    def window_of(self, pid):
        x, ul = self.x, ctypes.c_ulong
        root, parent, children, count = ul(), ul(), ctypes.POINTER(ul)(), ctypes.c_uint()
        if not x.XQueryTree(self.d, self.root, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(children),
                            ctypes.byref(count)):
            return None
        found = None
        for i in range(count.value):
            kind, fmt, items, after, data = ul(), ctypes.c_int(), ul(), ul(), ctypes.c_void_p()
            if x.XGetWindowProperty(self.d, children[i], self.pid_atom, 0, 1, 0, 6, ctypes.byref(kind),
                                    ctypes.byref(fmt), ctypes.byref(items), ctypes.byref(after),
                                    ctypes.byref(data)) == 0 and data.value:
                if items.value == 1 and ctypes.cast(data, ctypes.POINTER(ul))[0] == pid:
                    found = children[i]
                x.XFree(data)
        if children:
            x.XFree(children)
        return found

    def pixels(self, window, y=0, rows=HEIGHT):
        """BGRX bytes of rows of the window, or None while it cannot be read."""
        image = self.x.XGetImage(self.d, window, 0, y, WIDTH, rows, 0xFFFFFFFF, 2)
        if not image:
            return None
        data = ctypes.string_at(image.contents.data, WIDTH * rows * 4)
        self.x.XDestroyImage(image)
        return data

    def has_content(self, window):
        line = self.pixels(window, HEIGHT // 2, 1)
        return bool(line) and any(line[i] or line[i + 1] or line[i + 2] for i in range(0, len(line), 4))

    def origin(self, window):
        ox, oy, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        self.x.XTranslateCoordinates(self.d, window, self.root, 0, 0, ctypes.byref(ox), ctypes.byref(oy),
                                     ctypes.byref(child))
        return ox.value, oy.value

    def unmap_and_map(self, window):
        self.x.XUnmapWindow(self.d, window)
        self.x.XSync(self.d, 0)
        time.sleep(0.3)
        self.x.XMapWindow(self.d, window)
        self.x.XSync(self.d, 0)


# ---- Processes ------------------------------------------------------------------------------------------------------

def cpu_seconds(pid):
    """On-CPU time of all threads of the process so far (scheduler statistics, in nanoseconds)."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass
    return total / 1e9


def memory_kb(pid):
    values = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, rest = line.partition(":")
            if key in ("VmHWM", "RssAnon"):
                values[key] = int(rest.split()[0])
    return values


def presents(path):
    """Frames presented, rasterised and repainted, as the Direct3D layer keeps them in its statistics file."""
    for _ in range(5):
        try:
            with open(path) as f:
                numbers = [int(n) for n in f.read().split()]
            if len(numbers) == 3:
                return numbers
        except (FileNotFoundError, ValueError):
            pass
        time.sleep(0.01)
    return [0, 0, 0]


def idle(pid, seconds, stats=None):
    """CPU share of one core and frames rasterised per second over the interval."""
    c0, s0, t0 = cpu_seconds(pid), presents(stats) if stats else None, time.monotonic()
    time.sleep(seconds)
    c1, s1, t1 = cpu_seconds(pid), presents(stats) if stats else None, time.monotonic()
    rasterised = (s1[1] - s0[1]) / (t1 - t0) if stats else float("nan")
    return 100.0 * (c1 - c0) / (t1 - t0), rasterised


def start(command, cwd, env):
    t0 = time.monotonic()
    process = subprocess.Popen(command, cwd=cwd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return process, t0


def first_content(x, process, t0, limit=30, content=True):
    """Milliseconds from start to the first non-black pixel row in the middle of the window (or, without content,
    to the window); and the window."""
    window = None
    while time.monotonic() - t0 < limit and process.poll() is None:
        if window is None:
            window = x.window_of(process.pid)
        elif not content or x.has_content(window):
            return 1000 * (time.monotonic() - t0), window
        time.sleep(0.001)
    raise RuntimeError(f"{' '.join(process.args)} showed nothing within {limit} s")


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


# ---- The run ----------------------------------------------------------------------------------------------------------

def machine():
    model = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    return f"{model}, {os.cpu_count()} cores, load average {os.getloadavg()[0]:.1f}"


def free_display():
    for n in range(90, 200):
        if not os.path.exists(f"/tmp/.X11-unix/X{n}") and not os.path.exists(f"/tmp/.X{n}-lock"):
            return f":{n}"
    raise RuntimeError("no free display number")


def click(window_origin, x, y):
    ox, oy = window_origin
    subprocess.run(["xdotool", "mousemove", str(ox + x), str(oy + y), "click", "1"], check=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build/bench")
    parser.add_argument("--seconds", type=float, default=10.0, help="idle interval of each CPU measurement")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    for tool in ("Xvfb", "xdotool"):
        if not shutil.which(tool):
            sys.exit(f"idle_bench: {tool} is needed")

    work = tempfile.mkdtemp(prefix="idle-bench-")
    display = free_display()
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    services = None
    try:
        env = dict(os.environ, DISPLAY=display)
        for _ in range(100):
            if os.path.exists(f"/tmp/.X11-unix/X{display[1:]}"):
                break
            time.sleep(0.05)
        os.environ["DISPLAY"] = display
        x = X()

        program = os.path.join(work, "program")
        state = os.path.join(work, "state")
        services = subprocess.Popen([os.path.join(build, "services/program/vornak-services"), "--state", state,
                                     "--hosts-xml", os.path.join(work, "hosts.xml"), "--stop-on-eof"],
                                    stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                    text=True)
        for line in services.stdout:
            if line.strip() == "ready":
                break
        env["SSL_CERT_FILE"] = os.path.join(state, "pki/ca.crt")

        print(f"machine: {machine()}; Xvfb {SCREEN[0]}x{SCREEN[1]}, Mesa's software rasteriser")
        print(f"window {WIDTH}x{HEIGHT}; {args.runs} runs; idle intervals of {args.seconds:.0f} s; "
              "first frame best of the runs, the rest median")

        results = {}

        def record(key, value):
            results.setdefault(key, []).append(value)

        for _ in range(args.runs):
            # The empty SDL2 + OpenGL window: memory and first frame.
            reference, t0 = start([os.path.join(build, "bench/empty_gl_window"), str(WIDTH), str(HEIGHT)], work, env)
            ms, _ = first_content(x, reference, t0)
            record("gl first", ms)
            time.sleep(2)
            memory = memory_kb(reference.pid)
            record("gl hwm", memory["VmHWM"])
            record("gl anon", memory["RssAnon"])
            stop(reference)

            # The same window drawing one textured quad through one GLSL program: the driver's shader compiler.
            reference, t0 = start([os.path.join(build, "bench/empty_gl_window"), str(WIDTH), str(HEIGHT), "quad"],
                                  work, env)
            first_content(x, reference, t0)
            time.sleep(2)
            memory = memory_kb(reference.pid)
            record("quad hwm", memory["VmHWM"])
            record("quad anon", memory["RssAnon"])
            stop(reference)

            # The frame loop drawing empty frames: idle cost.
            stats = os.path.join(work, "stats-empty")
            empty_env = dict(env, VORNAK_D3D11_STATISTICS=stats)
            reference, t0 = start([os.path.join(build, "bench/empty_frame_window")], work, empty_env)
            first_content(x, reference, t0, content=False)  # its frames are black
            time.sleep(2)
            cpu, rasterised = idle(reference.pid, args.seconds, stats)
            record("empty cpu", cpu)
            record("empty rasterised", rasterised)
            stop(reference)

            # The launcher, from a fresh program folder: sign-in screen, then the games screen.
            shutil.rmtree(program, ignore_errors=True)
            shutil.copytree(os.path.join(build, "program"), program, symlinks=True)
            shutil.copy(os.path.join(work, "hosts.xml"), os.path.join(program, "data/hosts.xml"))
            stats = os.path.join(work, "stats-launcher")
            launcher_env = dict(env, VORNAK_D3D11_STATISTICS=stats)
            launcher, t0 = start(["./Launcher.exe"], program, launcher_env)
            ms, window = first_content(x, launcher, t0)
            record("launcher first", ms)

            def measure_screen(screen):
                cpu, rasterised = idle(launcher.pid, args.seconds, stats)
                memory = memory_kb(launcher.pid)
                for key, value in (("cpu", cpu), ("rasterised", rasterised), ("hwm", memory["VmHWM"]),
                                   ("anon", memory["RssAnon"])):
                    record(f"{screen} {key}", value)

            time.sleep(3)
            subprocess.run(["xdotool", "mousemove", str(SCREEN[0] - 5), str(SCREEN[1] - 5)], check=True)
            measure_screen("sign-in")

            origin = x.origin(window)
            click(origin, 499, 101)
            subprocess.run(["xdotool", "type", "--delay", "30", "demo"], check=True)
            click(origin, 499, 142)
            subprocess.run(["xdotool", "type", "--delay", "30", "demo"], check=True)
            subprocess.run(["xdotool", "key", "Return", "mousemove", str(SCREEN[0] - 5), str(SCREEN[1] - 5)],
                           check=True)
            time.sleep(6)  # signed in, the news and the games bar in
            measure_screen("games")

            # The window system's requests: unmapped and mapped again, the window shows its picture again.
            before = x.pixels(window)
            repainted = presents(stats)[2]
            x.unmap_and_map(window)
            time.sleep(0.5)
            record("repaint", x.pixels(window) == before and presents(stats)[2] > repainted)

            # A pointer move over the Log out button after the idle interval.
            rasterised_before = presents(stats)[1]
            subprocess.run(["xdotool", "mousemove", str(origin[0] + 858), str(origin[1] + 25)], check=True)
            time.sleep(0.5)
            record("hover", presents(stats)[1] - rasterised_before)
            stop(launcher)

        best, median = min, statistics.median

        def ratio(a, b):
            return f"{a / b:.2f} x" if b else "n/a"

        print()
        print(f"{'measure':<44}{'launcher':>14}{'reference':>14}{'ratio':>10}")
        rows = [
            ("start to first visible content (ms)", best(results["launcher first"]), best(results["gl first"]),
             "empty GL window"),
        ]
        for screen in ("sign-in", "games"):
            rows += [
                (f"idle CPU, {screen} screen (% of a core)", median(results[f"{screen} cpu"]),
                 median(results["empty cpu"]), "empty frames"),
                (f"frames rasterised per second, {screen}", median(results[f"{screen} rasterised"]),
                 median(results["empty rasterised"]), "empty frames"),
                (f"VmHWM, {screen} screen (MB)", median(results[f"{screen} hwm"]) / 1024,
                 median(results["gl hwm"]) / 1024, "empty GL window"),
                (f"RssAnon, {screen} screen (MB)", median(results[f"{screen} anon"]) / 1024,
                 median(results["gl anon"]) / 1024, "empty GL window"),
            ]
        for screen in ("sign-in", "games"):
            rows += [
                (f"VmHWM, {screen}, against one quad (MB)", median(results[f"{screen} hwm"]) / 1024,
                 median(results["quad hwm"]) / 1024, "one textured quad"),
                (f"RssAnon, {screen}, against one quad (MB)", median(results[f"{screen} anon"]) / 1024,
                 median(results["quad anon"]) / 1024, "one textured quad"),
            ]
        for name, value, reference, _ in rows:
            print(f"{name:<44}{value:>14.1f}{reference:>14.1f}{ratio(value, reference):>10}")
        print("references: first frame and memory against an empty SDL2 + OpenGL 3.3 window of the same size (the "
              "last rows: the same window drawing one window-sized textured quad through one GLSL program); idle "
              "CPU and rasterised frames against the launcher's frame loop drawing empty frames")
        print(f"window painted again after unmap and map: {sum(results['repaint'])} of {args.runs} runs")
        print(f"frames rasterised after a pointer move over a button: {results['hover']}")
    finally:
        if services:
            services.stdin.close()
            stop(services)
        stop(xvfb)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
