import os, os.path as p
import a . b
from . import x
from ...pkg.mod import (y as z, w,)
from __future__ import annotations
from m import *
