"""A tqdm bar fed by a run's events: the step as its description, the long loops
(entries, pairs, candidates, sample points) as its count."""

from __future__ import annotations

from typing import Any, Callable, Optional, Tuple

_SAMPLE_POINTS = 1000


class TqdmProgress:
    """Shows a run's progress on a tqdm bar (standard error); close() ends it."""

    def __init__(self, objects: int) -> None:
        try:
            from tqdm import tqdm
        except ImportError:
            raise ImportError(
                "progress=True needs tqdm (Debian's python3-tqdm); "
                "or pass a callable to receive the events"
            ) from None
        self._objects = objects
        self._loop: Optional[str] = None
        self._bar = tqdm(desc="maxrnn", total=None, leave=False, dynamic_ncols=True)

    def __call__(self, event: Any) -> None:
        kind = event.kind
        if kind.startswith("step") or kind == "levelStart":
            self._bar.set_description_str(event.line.strip().rstrip("."), refresh=False)
            self._loop = None
            return
        if kind == "entryProgress":
            # Every hundredth entry is reported; the objects bound the entries.
            self._advance(kind, self._objects, event.position + 1)
        elif kind in ("pairProgress", "candidateProgress"):
            self._advance(kind, event.total, event.position)
        elif kind == "samplePoint":
            self._advance(kind, _SAMPLE_POINTS, event.position)

    def _advance(self, loop: str, total: int, position: int) -> None:
        if self._loop != loop:
            self._bar.reset(total=total)
            self._loop = loop
        self._bar.update(max(0, position - self._bar.n))

    def close(self) -> None:
        self._bar.close()


def event_callback(progress: Any, objects: int) -> Tuple[Optional[Callable], Optional[Callable]]:
    """(callable for the run's events or None, what to call once the run ends or None)."""
    if progress is None or progress is False:
        return None, None
    if progress is True:
        bar = TqdmProgress(objects)
        return bar, bar.close
    if callable(progress):
        return progress, None
    raise TypeError(
        f"progress must be None, True or a callable taking an Event, not {type(progress).__name__}"
    )


_PLAN_STEPS = {
    "radii": "the objects' radii",
    "index": "the circles' index",
    "walk": "walking the circles",
    "candidates": "the candidates",
    "tiles": "tiles planned",
}


class TqdmPlanProgress:
    """Shows a plan's steps on a tqdm bar: a step per description, its parts counted."""

    def __init__(self) -> None:
        try:
            from tqdm import tqdm
        except ImportError:
            raise ImportError(
                "progress=True needs tqdm (Debian's python3-tqdm); "
                "or pass a callable taking (step, done, total)"
            ) from None
        self._step: Optional[str] = None
        self._bar = tqdm(desc="maxrnn plan", total=None, leave=False, dynamic_ncols=True)

    def __call__(self, step: str, done: int, total: int) -> None:
        if step != self._step:
            self._step = step
            self._bar.set_description_str(f"plan: {_PLAN_STEPS.get(step, step)}", refresh=False)
            # A step of one part shows its time only.
            self._bar.reset(total=total if total > 1 else None)
        if total > 1:
            self._bar.update(max(0, done - self._bar.n))

    def close(self) -> None:
        self._bar.close()


def plan_callback(progress: Any) -> Tuple[Optional[Callable], Optional[Callable]]:
    """(callable for the planner's steps or None, what to call once it returns or None)."""
    if progress is None or progress is False:
        return None, None
    if progress is True:
        bar = TqdmPlanProgress()
        return bar, bar.close
    if callable(progress):
        return progress, None
    raise TypeError(
        "progress must be None, True or a callable taking (step, done, total), "
        f"not {type(progress).__name__}"
    )
