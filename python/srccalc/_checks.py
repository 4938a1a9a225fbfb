"""Arguments checked the way Python users expect: a TypeError that names the
argument for a value of the wrong kind, a ValueError for one out of range."""

import numbers
import operator

import numpy as np

from ._srccalc import _LIMITS, Design, Start


def _kind(value):
    return type(value).__name__


def number(name, value):
    """A real number (a float, an int, a numpy number; not a bool or a text)."""
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a number, not {_kind(value)}")
    return float(value)


def numbers_or_number(name, value):
    """A number, or a one-dimensional array of numbers (a list, a tuple, a
    numpy array, a pandas Series): (value, is_array)."""
    if isinstance(value, (str, bytes)):
        raise TypeError(f"{name} must be a number or an array of numbers, not {_kind(value)}")
    if np.ndim(value) == 0:
        return number(name, value), False
    array = np.asarray(value)
    if array.dtype == bool or array.dtype.kind not in "iuf":
        raise TypeError(f"{name} must hold numbers, not {array.dtype}")
    if array.ndim != 1:
        raise ValueError(f"{name} must be one-dimensional, not of shape {array.shape}")
    return np.ascontiguousarray(array, dtype=float), True


def whole(name, value, low, high, allow_none=False):
    """A whole number from low to high (an int or a numpy integer; not a bool
    and not 2.5)."""
    if value is None and allow_none:
        return None
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be a whole number, not bool")
    try:
        n = operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be a whole number, not {_kind(value)}") from None
    if not low <= n <= high:
        raise ValueError(f"{name} must be from {low} to {high}, not {n}")
    return n


def limited(name, value, quantity, allow_none=False):
    """A whole number within the range the request limits' table gives the
    quantity ("StartUpPeriods", "SweepSteps", ...)."""
    low, high = _LIMITS[quantity]
    return whole(name, value, low, high, allow_none)


def threads(value):
    """None (one per core) or a whole number of worker threads."""
    return limited("threads", value, "Threads", allow_none=True)


def seed(value):
    """A draw's seed: 0 to 2**64 - 1."""
    return whole("seed", value, 0, 2 ** 64 - 1)


def design(value, name="design"):
    if not isinstance(value, Design):
        raise TypeError(f"{name} must be a srccalc.Design, not {_kind(value)}")
    return value


def start(value):
    if value is not None and not isinstance(value, Start):
        raise TypeError(f"start must be a srccalc.Start or None, not {_kind(value)}")
    return value


def one_load(Iout, Vout):
    """The load given as exactly one of Iout and Vout: (name, value, is_array)."""
    if (Iout is None) == (Vout is None):
        raise ValueError("give the load as either Iout or Vout")
    name, value = ("Iout", Iout) if Iout is not None else ("Vout", Vout)
    value, is_array = numbers_or_number(name, value)
    return name, value, is_array
