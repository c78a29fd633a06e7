"""Checks of the public functions' arguments, before anything reaches the library.

A value is refused with TypeError when it is of the wrong kind (a bool where a
count belongs, strings where coordinates belong) and with ValueError when it is
of the right kind but out of shape or range; nothing is converted silently.
"""

from __future__ import annotations

import numbers
import operator
import os
from typing import Any, Optional

import numpy as np

_INT32_MIN = -(2**31)
_INT32_MAX = 2**31 - 1


def whole(name: str, value: Any) -> int:
    """value as a Python int within 32 bits; bools and floats are refused."""
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be a whole number, not a bool")
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be a whole number, not {type(value).__name__}") from None
    if not _INT32_MIN <= number <= _INT32_MAX:
        raise ValueError(f"{name} is {number}; expected a whole number within 32 bits")
    return number


def flag(name: str, value: Any) -> bool:
    """value as a bool; only True and False (NumPy's too) are taken."""
    if not isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be True or False, not {type(value).__name__}")
    return bool(value)


def real(name: str, value: Any) -> float:
    """value as a float; bools and non-numbers are refused (the library checks the range)."""
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a number, not {type(value).__name__}")
    return float(value)


def coordinates(values: Any, name: str) -> np.ndarray:
    """values as an (n, 2) array of a dtype the extension reads without rounding.

    Floats keep their dtype (float16 widens to float32, exactly), integers become
    int64 or uint64; an empty 1-D array-like ([]) holds no point.
    """
    if values is None:
        raise TypeError(f"{name} must be an (n, 2) array of coordinates, not None")
    try:
        array = np.asarray(values)
    except (TypeError, ValueError) as error:
        raise ValueError(f"{name} is not an (n, 2) array of coordinates: {error}") from None
    kind = array.dtype.kind
    if kind == "b":
        raise TypeError(f"{name} must hold numbers, not booleans")
    if kind not in "iuf":
        raise TypeError(f"{name} must hold numbers, not {array.dtype}")
    if array.ndim == 1 and array.size == 0:
        array = array.reshape(0, 2)
    if array.ndim != 2 or array.shape[1] != 2:
        raise ValueError(
            f"{name} has shape {array.shape}; expected (n, 2): two coordinates per point"
        )
    if kind == "f":
        if array.dtype.itemsize < 4:
            return array.astype(np.float32)
        return array if array.dtype.isnative else array.astype(array.dtype.newbyteorder("="))
    return array.astype(np.int64 if kind == "i" else np.uint64, copy=False)


def labels(values: Any, count: int, name: str) -> Optional[np.ndarray]:
    """None, or one whole-number label per point within 32 bits, as int32."""
    if values is None:
        return None
    array = np.asarray(values)
    if array.dtype.kind not in "iu":
        raise TypeError(f"{name} must hold whole numbers, not {array.dtype}")
    if array.shape != (count,):
        raise ValueError(
            f"{name} has shape {array.shape}; expected ({count},): one label per point"
        )
    too_large = array > _INT32_MAX
    outside = too_large if array.dtype.kind == "u" else too_large | (array < _INT32_MIN)
    bad = np.flatnonzero(outside)
    if bad.size:
        i = int(bad[0])
        raise ValueError(
            f'{name}: the label of point {i + 1} (of {count}) is "{array[i]}"; '
            "expected a whole decimal number within 32 bits"
        )
    return array.astype(np.int32)


def weights(values: Any) -> Optional[np.ndarray]:
    """None, or a 1-D float64 array (the library checks count, sign and finiteness)."""
    if values is None:
        return None
    array = np.asarray(values)
    if array.dtype.kind == "b":
        raise TypeError("weights must be numbers, not booleans")
    if array.dtype.kind not in "iuf":
        raise TypeError(f"weights must be numbers, not {array.dtype}")
    if array.ndim != 1:
        raise ValueError(f"weights has shape {array.shape}; expected (n,): one weight per object")
    return array.astype(np.float64)


def path(value: Any) -> str:
    """A str path from str, bytes or os.PathLike."""
    try:
        text = os.fspath(value)
    except TypeError:
        raise TypeError(f"path must be a str or os.PathLike, not {type(value).__name__}") from None
    return os.fsdecode(text) if isinstance(text, bytes) else text
