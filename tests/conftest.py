import re

import pytest


def without_scan_time(report: str) -> str:
    """A JSON report with its one run-dependent member blanked out."""
    return re.sub(r'"scan_time_ms": [0-9.]+', '"scan_time_ms": X', report)


def split_states(whole, pieces: int, name: str):
    """The profile states of `whole` (an Arrow table) cut into `pieces` consecutive slices, in order."""
    import quarn
    bounds = [len(whole) * k // pieces for k in range(pieces + 1)]
    return [quarn.profile_state(whole.slice(bounds[k], bounds[k + 1] - bounds[k]), name=name)
            for k in range(pieces)]


@pytest.fixture
def write_file(tmp_path):
    """Writes text (UTF-8) or bytes to a file under tmp_path and returns its path as str."""
    def write(name, content):
        path = tmp_path / name
        path.write_bytes(content.encode() if isinstance(content, str) else content)
        return str(path)
    return write


@pytest.fixture
def run(capsys):
    """Runs the `quarn` command in this process: (exit code, stdout, stderr)."""
    from quarn import cli

    def run_command(*argv):
        try:
            code = cli.main([str(a) for a in argv])
        except SystemExit as exit_:
            code = exit_.code
        out, err = capsys.readouterr()
        return code, out, err
    return run_command


def under_address_sanitizer() -> bool:
    """True when the AddressSanitizer runtime is loaded (scripts/sanitize.sh):
    it keeps freed memory in quarantine and reports a failed operator new
    instead of throwing, so tests of resident memory and of allocation
    failure do not apply there."""
    with open("/proc/self/maps") as maps:
        return "libasan" in maps.read()
