"""The files of a run as frysetunnel run writes them, from the layer's one list of
writers: each a name (frysetunnel run's option --NAME, Tunnel.run's write key), what
it holds, and whether it writes one file or a directory of them."""

from __future__ import annotations

import contextlib
import os
import tempfile
from typing import Dict, List, Mapping, NamedTuple, Optional, Tuple, Union

from . import _tovrik

PathLike = Union[str, "os.PathLike[str]"]


class Writer(NamedTuple):
    """One kind of output: name (the key of Tunnel.run's write, frysetunnel run's
    option --name), label (what it holds), help (frysetunnel's help of the option) and
    directory (True when it writes several files into a directory)."""
    name: str
    label: str
    help: str
    directory: bool


def writers() -> List[Writer]:
    """Every kind of output a run gives, in the order frysetunnel lists them."""
    return [Writer(*w) for w in _tovrik.writers()]


def checked(write: Optional[Mapping[str, PathLike]]) -> Dict[str, str]:
    """The paths of Tunnel.run's `write` by writer, checked before the run: a writer of
    the list, and a path whose directory exists (a writer's own directory is made)."""
    if write is None:
        return {}
    if not isinstance(write, Mapping):
        raise TypeError(f"write: expected a dict of output to path, not {type(write).__name__}")
    known = {w.name: w for w in writers()}
    paths = {}
    for name, path in write.items():
        if name not in known:
            raise ValueError(f"write: {name!r} is no output; the outputs are {', '.join(known)}")
        if not isinstance(path, (str, os.PathLike)):
            raise TypeError(f"write[{name!r}]: expected a path, not {type(path).__name__}")
        text = os.fspath(path)
        parent = os.path.dirname(os.path.abspath(text))
        if not os.path.isdir(parent):
            raise FileNotFoundError(f"write[{name!r}]: the directory {parent} does not exist")
        if known[name].directory and os.path.exists(text) and not os.path.isdir(text):
            raise NotADirectoryError(f"write[{name!r}]: {text} exists and is not a directory")
        paths[name] = text
    return paths


def _targets(written: Dict[str, List[Tuple[str, bytes]]], paths: Dict[str, str]) -> List[Tuple[str, bytes]]:
    """Each file's path and bytes: a file writer's to its path, a directory writer's into
    its directory, which is made if need be."""
    directories = {w.name for w in writers() if w.directory}
    targets = []
    for name, files in written.items():
        if name in directories:
            os.makedirs(paths[name], exist_ok=True)
            targets += [(os.path.join(paths[name], file), data) for file, data in files]
        else:
            targets.append((paths[name], files[0][1]))
    return targets


def write_files(written: Dict[str, List[Tuple[str, bytes]]], paths: Dict[str, str]) -> None:
    """Writes every file of `written` where `paths` names, all of them or none: each is
    written beside its target under another name and renamed over it once every one is
    complete; on a failure the temporary files are removed and no target changes."""
    umask = os.umask(0)
    os.umask(umask)
    temporaries: List[Tuple[str, str]] = []
    try:
        for target, data in _targets(written, paths):
            fd, temporary = tempfile.mkstemp(dir=os.path.dirname(os.path.abspath(target)),
                                             prefix=f".{os.path.basename(target)}.")
            temporaries.append((temporary, target))
            with os.fdopen(fd, "wb") as out:
                out.write(data)
            os.chmod(temporary, 0o666 & ~umask)
        for temporary, target in temporaries:
            os.replace(temporary, target)
        temporaries = []
    finally:
        for temporary, _ in temporaries:
            with contextlib.suppress(FileNotFoundError):
                os.remove(temporary)
