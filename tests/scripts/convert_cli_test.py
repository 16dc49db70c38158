#!/usr/bin/env python3
"""silkbridge-convert end to end: the real program, the real decoder, encoder
and ffmpeg, on real voice messages in a real folder tree, with real signals
and a real terminal (a pty).

Usage: convert_cli_test.py CONVERT DECODER ENCODER FFMPEG SAMPLES [GROUP...]
Skips (printing "skipped: ...") when the samples folder is absent.
"""
import os
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

CONVERT, DECODER, ENCODER, FFMPEG, SAMPLES = sys.argv[1:6]
FFMPEG = FFMPEG or shutil.which("ffmpeg") or "ffmpeg"
DEADLINE = 120  # seconds any one wait may take on a busy machine
# A run told to stop ends its tools and itself at once; on a busy machine in
# a few seconds. A run that does not is a failure, not a hang.
STOP_DEADLINE = 30
PCM_BYTES_PER_MS = 48  # the codec's PCM: 24 kHz mono 16-bit


def sample(*parts):
    return os.path.join(SAMPLES, *parts)


def wait_until(condition, what, deadline=DEADLINE):
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.01)
    raise AssertionError(f"gave up waiting for {what} after {deadline} s")


def pcm_ms(path, *ffmpeg_input):
    """Milliseconds of audio in `path` as ffmpeg decodes it to the codec's PCM."""
    out = subprocess.run([FFMPEG, "-v", "error", *ffmpeg_input, "-i", path, "-ac", "1", "-ar", "24000",
                          "-f", "s16le", "-"], stdout=subprocess.PIPE, check=True, timeout=DEADLINE).stdout
    return len(out) // PCM_BYTES_PER_MS


def decoded_ms(silk):
    """Milliseconds of a SILK file as the decoder alone makes it."""
    with tempfile.TemporaryDirectory() as work:
        pcm = os.path.join(work, "out.pcm")
        subprocess.run([DECODER, silk, pcm], check=True, capture_output=True, timeout=DEADLINE)
        return os.path.getsize(pcm) // PCM_BYTES_PER_MS


def files_under(root):
    return sorted(os.path.relpath(os.path.join(folder, name), root)
                  for folder, _, names in os.walk(root) for name in names)


def processes_naming(text):
    """Pids of the processes whose command line names `text`."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
                if text.encode() in cmdline.read():
                    found.append(int(pid))
        except OSError:
            pass
    return found


def children_of(pid):
    """The children of every thread of `pid` (the tools are started by its worker threads)."""
    found = []
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/children") as children:
                found += [int(child) for child in children.read().split()]
    except OSError:
        pass
    return found


TOOL_NAMES = ("decoder", "encoder", "ffmpeg")


def stop_a_child(pid, names=TOOL_NAMES):
    """Stops (SIGSTOP) a running tool started by `pid`, one of `names`, and
    returns its pid; None when none was running (a tool may end between the
    look and the signal). A child not yet such a tool (between its start and
    its exec, when the parent waits for it) is let go on."""
    for child in children_of(pid):
        try:
            os.kill(child, signal.SIGSTOP)
            with open(f"/proc/{child}/stat") as stat:
                name, _, rest = stat.read().partition(" (")[2].rpartition(")")
            if name not in names:
                os.kill(child, signal.SIGCONT)
                continue
        except (ProcessLookupError, FileNotFoundError):
            continue
        if rest.split()[0] in ("T", "t"):
            return child
    return None


class ConvertCase(unittest.TestCase):
    """A scratch folder with the tools linked into a folder of their own,
    named by SILKBRIDGE_TOOLS, and a private TMPDIR."""

    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="convert-cli-")
        self.addCleanup(shutil.rmtree, self.scratch, True)
        tools = os.path.join(self.scratch, "tools")
        os.mkdir(tools)
        for name, path in (("decoder", DECODER), ("encoder", ENCODER), ("ffmpeg", FFMPEG)):
            os.symlink(os.path.abspath(path), os.path.join(tools, name))
        self.temporary = os.path.join(self.scratch, "tmp")
        os.mkdir(self.temporary)
        self.environment = dict(os.environ, SILKBRIDGE_TOOLS=tools, TMPDIR=self.temporary)
        self.tree = os.path.join(self.scratch, "export")

    def run_convert(self, *arguments, environment=None):
        return subprocess.run([CONVERT, *arguments], capture_output=True, text=True, timeout=DEADLINE,
                              env=environment or self.environment)

    def make_tree(self):
        """A chat export: SILK under .silk, .amr (two in one folder with one
        stem) and no extension, nested; one broken SILK file; an MP3; a text file."""
        layout = {
            "voice/2023/hello.silk": sample("generated", "en-2s-tencent.silk"),
            "voice/2023/hello.amr": sample("silk", "youthlin-hao.amr"),
            "voice/2024/05/msg_0042": sample("generated", "de-5s-sdk.silk"),
            "voice/2024/05/deep/long.slk": sample("generated", "cmn-8s-tencent.silk"),
            "music/song.mp3": sample("generated", "cmn-8s-24000hz-1ch.mp3"),
        }
        for relative, source in layout.items():
            os.makedirs(os.path.dirname(os.path.join(self.tree, relative)), exist_ok=True)
            shutil.copyfile(source, os.path.join(self.tree, relative))
        with open(sample("generated", "en-2s-tencent.silk"), "rb") as good:
            start = good.read(400)
        with open(os.path.join(self.tree, "voice/2024/broken.silk"), "wb") as broken:
            broken.write(start + bytes(range(256)) * 8)
        with open(os.path.join(self.tree, "notes.txt"), "w") as notes:
            notes.write("exported by the chat app\n")
        return {relative: source for relative, source in layout.items() if not relative.endswith(".mp3")}

    def assertNoLeftovers(self, root):
        self.assertEqual([name for name in files_under(root) if ".partial-" in name or ".tmp" in name], [])
        self.assertEqual(os.listdir(self.temporary), [], "the run's folder for intermediate files is left")


class Folder(ConvertCase):
    """A real tree, converted, converted again, forced and mirrored."""

    def expected_outputs(self):
        # hello.amr comes first in name order and takes hello.mp3.
        return {"voice/2023/hello.mp3": "voice/2023/hello.amr",
                "voice/2023/hello.silk.mp3": "voice/2023/hello.silk",
                "voice/2024/05/msg_0042.mp3": "voice/2024/05/msg_0042",
                "voice/2024/05/deep/long.mp3": "voice/2024/05/deep/long.slk"}

    def test_every_silk_file_converts_to_audio_of_its_length_and_the_rest_is_reported(self):
        self.make_tree()
        run = self.run_convert(self.tree)
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        for output, source in self.expected_outputs().items():
            with self.subTest(output=output):
                path = os.path.join(self.tree, output)
                self.assertTrue(os.path.exists(path), run.stdout)
                self.assertAlmostEqual(pcm_ms(path), decoded_ms(os.path.join(self.tree, source)), delta=60)
        summary = run.stdout.splitlines()
        self.assertIn("converted 4, skipped 2, failed 1", run.stdout)
        self.assertTrue(any(re.match(r"failed: .*broken\.silk: the SILK decoder rejected it", line)
                            for line in summary), run.stdout)
        self.assertRegex(run.stdout, r"skipped .*notes\.txt: not SILK audio")
        self.assertRegex(run.stdout, r"skipped .*song\.mp3: not SILK audio")
        self.assertNoLeftovers(self.tree)

    def test_a_second_run_skips_everything_and_force_redoes_it(self):
        self.make_tree()
        first = self.run_convert(self.tree)
        made = {name: os.stat(os.path.join(self.tree, name)).st_ino for name in self.expected_outputs()}
        second = self.run_convert(self.tree)
        self.assertIn("converted 0,", second.stdout, second.stdout)
        self.assertEqual(files_under(self.tree), sorted(set(files_under(self.tree))))
        for name, inode in made.items():
            self.assertEqual(os.stat(os.path.join(self.tree, name)).st_ino, inode, f"{name} was written again")
            self.assertRegex(second.stdout, rf"skipped \S+: \S+{re.escape(name)} exists")
        forced = self.run_convert("--force", self.tree)
        self.assertIn("converted 4, skipped", forced.stdout, forced.stdout)
        for name, inode in made.items():
            self.assertNotEqual(os.stat(os.path.join(self.tree, name)).st_ino, inode, f"{name} was not redone")
        self.assertEqual(first.returncode, second.returncode)

    def test_out_mirrors_the_tree_and_writes_nothing_beside_the_inputs(self):
        self.make_tree()
        before = files_under(self.tree)
        out = os.path.join(self.scratch, "mp3")
        run = self.run_convert("--out", out, "--jobs", "2", self.tree)
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        self.assertEqual(files_under(self.tree), before)
        self.assertEqual(files_under(out), sorted(self.expected_outputs()))
        self.assertNoLeftovers(out)

    def test_any_audio_converts_to_silk_that_decodes_to_its_length(self):
        self.make_tree()
        out = os.path.join(self.scratch, "silk")
        run = self.run_convert("--to", "silk", "--out", out, self.tree)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertRegex(run.stdout, r"skipped .*notes\.txt: not audio that ffmpeg reads")
        self.assertRegex(run.stdout, r"skipped .*hello\.silk: already SILK")
        self.assertEqual(files_under(out), ["music/song.silk"])
        silk = os.path.join(out, "music/song.silk")
        with open(silk, "rb") as made:
            self.assertEqual(made.read(10), b"\x02#!SILK_V3")
        self.assertAlmostEqual(decoded_ms(silk), pcm_ms(sample("generated", "cmn-8s-24000hz-1ch.mp3")), delta=60)


def stream_of(path):
    """ffmpeg's line for the first audio stream of `path`."""
    report = subprocess.run([FFMPEG, "-hide_banner", "-i", path], capture_output=True, text=True,
                            timeout=DEADLINE).stderr
    return next(line for line in report.splitlines() if "Audio:" in line)


class Options(ConvertCase):
    """--to, --rate, --bitrate and --silk reach the file made, which lasts as
    long as its input."""

    CASES = [
        # arguments, output name, what ffmpeg must say of its stream
        (["--to", "ogg"], "m.ogg", r"Audio: opus, 48000 Hz, mono"),
        (["--to", "ogg", "--bitrate", "16000"], "m.ogg", r"Audio: opus, 48000 Hz, mono"),
        (["--to", "mp3", "--rate", "16000", "--bitrate", "32000"], "m.mp3", r"Audio: mp3, 16000 Hz, mono, fltp, 32 kb/s"),
        (["--to", "wav", "--rate", "8000"], "m.wav", r"Audio: pcm_s16le .*8000 Hz, (1 channels|mono)"),
        (["--to", "wav"], "m.wav", r"Audio: pcm_s16le .*24000 Hz, (1 channels|mono)"),
    ]

    def setUp(self):
        super().setUp()
        os.makedirs(self.tree)
        shutil.copyfile(sample("generated", "cmn-8s-tencent.silk"), os.path.join(self.tree, "m"))
        self.length = decoded_ms(os.path.join(self.tree, "m"))

    def test_each_target_and_option_shows_in_the_file_made(self):
        for arguments, name, stream in self.CASES:
            with self.subTest(arguments=arguments):
                out = os.path.join(self.scratch, "out")
                shutil.rmtree(out, True)
                run = self.run_convert(*arguments, "--out", out, self.tree)
                self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
                made = os.path.join(out, name)
                self.assertRegex(stream_of(made), stream)
                self.assertAlmostEqual(pcm_ms(made), self.length, delta=80)
        self.assertNoLeftovers(self.scratch)

    def test_pcm_at_a_rate_holds_that_many_samples(self):
        for rate in (24000, 8000, 48000):
            with self.subTest(rate=rate):
                out = os.path.join(self.scratch, f"pcm{rate}")
                run = self.run_convert("--to", "pcm", "--rate", str(rate), "--out", out, self.tree)
                self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
                samples = os.path.getsize(os.path.join(out, "m.pcm")) // 2
                self.assertAlmostEqual(samples * 1000 // rate, self.length, delta=20)

    def test_silk_variant_rate_and_bitrate(self):
        wav = os.path.join(self.scratch, "in", "talk.wav")
        os.makedirs(os.path.dirname(wav))
        shutil.copyfile(sample("generated", "en-30s-44100hz-2ch.wav"), wav)
        sizes = {}
        for variant, head in (("tencent", b"\x02#!SILK_V3"), ("sdk", b"#!SILK_V3")):
            for bitrate in ("12000", "40000"):
                with self.subTest(variant=variant, bitrate=bitrate):
                    out = os.path.join(self.scratch, f"{variant}{bitrate}")
                    run = self.run_convert("--to", "silk", "--silk", variant, "--rate", "16000", "--bitrate", bitrate,
                                           "--out", out, os.path.dirname(wav))
                    self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
                    made = os.path.join(out, "talk.silk")
                    with open(made, "rb") as silk:
                        self.assertEqual(silk.read(len(head)), head)
                    self.assertAlmostEqual(decoded_ms(made), pcm_ms(wav), delta=80)
                    sizes[variant, bitrate] = os.path.getsize(made)
        for variant in ("tencent", "sdk"):
            self.assertGreater(sizes[variant, "40000"], 2 * sizes[variant, "12000"], sizes)


class CommandLine(ConvertCase):
    """Usage errors, and a run that cannot find its tools."""

    USAGE_ERRORS = [
        (["--bogus", "x"], "unknown option --bogus"),
        (["--to", "flac", "x"], "--to flac"),
        (["--to"], "--to needs a value"),
        (["--jobs", "0", "x"], "--jobs 0"),
        (["--jobs", "two", "x"], "--jobs two"),
        (["--rate", "44100", "--to", "silk", "x"], "--rate 44100"),
        (["--bitrate", "64000", "--to", "wav", "x"], "--bitrate applies"),
        (["--silk", "sdk", "x"], "--silk applies"),
        (["--force=yes", "x"], "--force takes no value"),
        ([], "no PATH given"),
    ]

    def test_usage_errors_exit_2_naming_the_problem_and_touch_nothing(self):
        self.make_tree()
        before = files_under(self.tree)
        for arguments, words in self.USAGE_ERRORS:
            with self.subTest(arguments=arguments):
                run = self.run_convert(*[self.tree if a == "x" else a for a in arguments])
                self.assertEqual(run.returncode, 2, run.stderr)
                self.assertIn(words, run.stderr)
                self.assertEqual(run.stdout, "")
        self.assertEqual(files_under(self.tree), before)

    def test_help_and_version_exit_0(self):
        for option, words in (("--help", "usage: silkbridge-convert"), ("--version", "silkbridge-convert ")):
            with self.subTest(option=option):
                run = self.run_convert(option)
                self.assertEqual(run.returncode, 0)
                self.assertTrue(run.stdout.startswith(words), run.stdout)

    def test_missing_tools_are_named_before_anything_runs(self):
        self.make_tree()
        before = files_under(self.tree)
        environment = dict(self.environment, SILKBRIDGE_TOOLS=os.path.join(self.scratch, "nowhere"))
        run = self.run_convert(self.tree, environment=environment)
        self.assertEqual(run.returncode, 1)
        self.assertIn("no executable decoder, encoder, ffmpeg there", run.stderr)
        self.assertEqual(files_under(self.tree), before)

    def test_relative_paths_from_the_working_directory(self):
        self.make_tree()
        folder = os.path.join(self.tree, "voice/2023")
        # Alone, hello.silk takes hello.mp3; the folder's run then names hello.amr first, finds its
        # name taken, and gives hello.silk its whole name.
        for arguments, made in ((["hello.silk"], "hello.mp3"), (["."], "hello.silk.mp3"),
                                (["--out", "mp3", "hello.amr"], "mp3/hello.mp3")):
            with self.subTest(arguments=arguments):
                run = subprocess.run([CONVERT, *arguments], cwd=folder, capture_output=True, text=True,
                                     timeout=DEADLINE, env=self.environment)
                self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
                self.assertTrue(os.path.exists(os.path.join(folder, made)), run.stdout)

    def test_a_reader_that_goes_away_does_not_stop_the_run(self):
        os.makedirs(self.tree)
        for i in range(3000):
            with open(os.path.join(self.tree, f"note{i:04}.txt"), "w") as note:
                note.write("not a voice message\n")
        shutil.copyfile(sample("generated", "en-2s-tencent.silk"), os.path.join(self.tree, "zz.silk"))
        run = subprocess.Popen([CONVERT, self.tree], env=self.environment, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
        run.stdout.readline()
        run.stdout.close()  # as `| head -1` does
        _, err = run.communicate(timeout=DEADLINE)
        self.assertEqual(run.returncode, 0, err)
        self.assertTrue(os.path.exists(os.path.join(self.tree, "zz.mp3")))

    def test_a_path_that_does_not_exist_fails_and_the_others_convert(self):
        self.make_tree()
        run = self.run_convert(os.path.join(self.scratch, "missing"), os.path.join(self.tree, "voice/2023"))
        self.assertEqual(run.returncode, 1)
        self.assertRegex(run.stdout, r"failed: .*missing: No such file or directory")
        self.assertIn("converted 2,", run.stdout)


class Interrupted(ConvertCase):
    """A run stopped by a real signal leaves whole outputs only, no process
    and no intermediate file, and exits 128 + the signal."""

    def make_many(self, count):
        os.makedirs(self.tree)
        for i in range(count):
            shutil.copyfile(sample("generated", "cmn-60s-tencent.silk"), os.path.join(self.tree, f"m{i:03}.silk"))

    def assertStoppedCleanly(self, pid, status, stopped_by):
        self.assertEqual(status, 128 + stopped_by)
        wait_until(lambda: not processes_naming(self.tree), "the tools to end")
        self.assertNoLeftovers(self.tree)
        for name in files_under(self.tree):
            if name.endswith(".mp3"):  # every output there is whole
                self.assertAlmostEqual(pcm_ms(os.path.join(self.tree, name)), 60000, delta=100)

    def test_sigterm_ends_the_tools_even_when_they_would_never_finish(self):
        for stopped_by in (signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=stopped_by.name):
                shutil.rmtree(self.tree, True)
                self.make_many(40)
                run = subprocess.Popen([CONVERT, "--jobs", "3", self.tree], env=self.environment,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                tool = None
                try:
                    # A tool held stopped can never finish by itself: only the run's kill ends it.
                    # The one held is ffmpeg, writing the output, so that a half-written output and
                    # the intermediate PCM are both there to be removed.
                    tool = wait_until(lambda: stop_a_child(run.pid, {"ffmpeg"}), "a running ffmpeg to stop")
                    os.kill(run.pid, stopped_by)
                    out, _ = run.communicate(timeout=STOP_DEADLINE)
                finally:
                    if run.poll() is None:
                        run.kill()
                        run.wait()
                        for pid in [tool] + processes_naming(self.tree):
                            if pid:
                                try:
                                    os.kill(pid, signal.SIGKILL)
                                except ProcessLookupError:
                                    pass
                self.assertIn(f"interrupted by {stopped_by.name}", out)
                self.assertStoppedCleanly(run.pid, run.returncode, stopped_by)

    def test_ctrl_c_in_a_terminal_stops_the_run(self):
        self.make_many(40)
        pid, terminal = pty.fork()
        if pid == 0:
            os.execve(CONVERT, [CONVERT, "--jobs", "2", self.tree], self.environment)
        screen = read_terminal(terminal, pid, until=lambda text: re.search(r"[1-9]\d*/40 files", text))
        os.write(terminal, b"\x03")  # the terminal sends SIGINT to its foreground group
        screen += read_terminal(terminal, pid, deadline=STOP_DEADLINE)
        _, status = os.waitpid(pid, 0)
        self.assertIn("interrupted by SIGINT", screen)
        self.assertStoppedCleanly(pid, os.waitstatus_to_exitcode(status), signal.SIGINT)


def read_terminal(terminal, pid, until=None, deadline=DEADLINE):
    """What the program writes to its terminal, until `until` holds for it
    or the program closes the terminal."""
    text = ""
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        ready, _, _ = select.select([terminal], [], [], 0.1)
        if not ready:
            continue
        try:
            chunk = os.read(terminal, 4096)
        except OSError:  # the program has closed its side
            return text
        if not chunk:
            return text
        text += chunk.decode(errors="replace")
        if until and until(text):
            return text
    raise AssertionError(f"the terminal showed, before the deadline: {text!r}")


class Progress(ConvertCase):
    """One redrawn line on a terminal; one plain line per file off one."""

    def test_on_a_terminal_one_line_is_redrawn_with_counts_and_time_left(self):
        self.make_tree()
        pid, terminal = pty.fork()
        if pid == 0:
            os.execve(CONVERT, [CONVERT, "--jobs", "1", self.tree], self.environment)
        screen = read_terminal(terminal, pid)
        _, status = os.waitpid(pid, 0)
        self.assertEqual(os.waitstatus_to_exitcode(status), 1)
        # Every redraw returns to the line's start and erases what is left of the old one.
        draws = [draw for draw in screen.split("\r") if "files," in draw]
        self.assertGreater(len(draws), 1, screen)
        for draw in draws:
            self.assertRegex(draw, r"^\d+/7 files, \d+\.\d s of audio, [01] failed, \d+:\d\d elapsed, "
                                   r"(\d+:\d\d|--:--) left\x1b\[K")
        self.assertRegex(draws[-1], r"^7/7 files, 17\.\d s of audio, 1 failed")
        self.assertNotRegex(screen, r"(^|\n)converted \S+ -> ")
        self.assertIn("converted 4, skipped 2, failed 1", screen)
        self.assertRegex(screen, r"failed: \S+broken\.silk: ")

    def test_off_a_terminal_each_file_is_one_plain_line(self):
        self.make_tree()
        run = self.run_convert("--jobs", "3", self.tree)
        lines = run.stdout.splitlines()
        self.assertNotIn("\r", run.stdout)
        self.assertNotIn("\x1b", run.stdout)
        per_file = [line for line in lines if re.match(r"(converted \S+ -> \S+ \(\d+\.\d s\)|skipped \S+: |failed \S+: )",
                                                       line)]
        self.assertEqual(len(per_file), 7, run.stdout)

    def test_quiet_prints_only_the_failures(self):
        self.make_tree()
        run = self.run_convert("--quiet", self.tree)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stdout, "")
        self.assertRegex(run.stderr, r"^failed \S+broken\.silk: the SILK decoder rejected it")
        self.assertEqual(len(run.stderr.splitlines()), 1)


if __name__ == "__main__":
    if not os.path.isdir(SAMPLES):
        print(f"skipped: no sample audio at {SAMPLES} (the shared folder beside the clone)")
        sys.exit(0)
    unittest.main(argv=sys.argv[:1] + sys.argv[6:], verbosity=2)
