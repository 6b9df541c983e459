"""The run-inputs file ZRB_surface_EQ_inputs.dat: finding and replacing values.

    from zrb_surface import run_inputs
    inputs = run_inputs.RunInputs.read("run/ZRB_surface_EQ_inputs.dat")
    inputs.value("temperature")           # '250.0', the text as the model reads it
    inputs.real("temperature")            # 250.0
    text = inputs.with_values({"temperature": "150", "switch-7": "1"})

The model reads the file as a sequence of one-item list-directed reads:
each of the 23 values starts a new line, blank lines before it are skipped,
the value ends at a blank, comma, slash or the end of its line (or is a
text in apostrophes or quotation marks, a doubled quote standing for one),
and the rest of the line is a comment. This module finds the values the
same way, so that it reads what the model reads, and replaces a value
inside its line without touching the line's comment or any other line.

The file is read as the model reads it: a line longer than LINE_LIMIT
bytes is refused (RunInputsError), and bytes that are not UTF-8 (in a
comment, say) are kept as they are through a rewrite (ENCODING, ERRORS).
"""

from ..errors import RunInputsError
from ..model import _settings as settings

LINE_LIMIT = 1048576  # the model's limit too
ENCODING, ERRORS = "utf-8", "surrogateescape"


_BLANKS = " \t\r"
_ENDS_BARE_VALUE = _BLANKS + ",/"


def _value_span(line):
    """(start, end, text) of the value a list-directed read takes from line,
    or None for a blank line."""
    start = 0
    while start < len(line) and line[start] in _BLANKS:
        start += 1
    if start == len(line):
        return None
    quote = line[start]
    if quote in "'\"":
        k, text = start + 1, []
        while k < len(line):
            if line[k] == quote:
                if k + 1 < len(line) and line[k + 1] == quote:
                    text.append(quote)
                    k += 2
                    continue
                return start, k + 1, "".join(text)
            text.append(line[k])
            k += 1
        raise RunInputsError("a quoted text has no closing quote")
    end = start
    while end < len(line) and line[end] not in _ENDS_BARE_VALUE:
        end += 1
    return start, end, line[start:end]


class RunInputs:
    """The lines of a run-inputs file and where each of the 23 values stands.

    Parameters
    ----------
    text : str
        The file's text.
    path : str
        Its name, for messages.

    Raises
    ------
    RunInputsError
        A quote not closed, or fewer than 23 values.

    Examples
    --------
    >>> f = zrb_surface.RunInputs.read("examples/default/ZRB_surface_EQ_inputs.dat")
    >>> f.value("temperature"), f.line_number("exchange_prefactor")
    >>> text = f.with_values({"temperature": "150"})
    """

    def __init__(self, text, path="ZRB_surface_EQ_inputs.dat"):
        self.path = path
        self.lines = text.split("\n")
        self._spans = {}  # setting name -> (line index, start, end, value text)
        names = iter(settings.NAMES)
        name = next(names)
        for k, line in enumerate(self.lines):
            try:
                span = _value_span(line)
            except RunInputsError as e:
                raise RunInputsError(f"{path}, line {k + 1}: {e}") from None
            if span is None:
                continue
            self._spans[name] = (k,) + span
            name = next(names, None)
            if name is None:
                break
        if name is not None:
            raise RunInputsError(f"{path}: the file ends before setting "
                                 f"{settings.NAMES.index(name) + 1} ({name}); 23 settings are needed")

    @classmethod
    def read(cls, path):
        """The run-inputs file at path, read as the model reads it (RunInputsError for an endless line)."""
        lines = []
        with open(path, "rb") as f:
            while True:
                line = f.readline(LINE_LIMIT + 1)
                if not line:
                    break
                if len(line.rstrip(b"\n")) > LINE_LIMIT:
                    raise RunInputsError(f"{path}, line {len(lines) + 1}: the line does not end within "
                                         f"{LINE_LIMIT} characters (a line feed is missing, or this is "
                                         "not a text file)")
                lines.append(line)
        return cls(b"".join(lines).decode(ENCODING, ERRORS), path)

    def value(self, name):
        """The value of a setting as written (quotes removed)."""
        return self._spans[settings.setting_name(name)][3]

    def line_number(self, name):
        """The line (from 1) that holds the setting's value."""
        return self._spans[settings.setting_name(name)][0] + 1

    def real(self, name):
        """A real setting read as the model reads it (E or D exponents)."""
        text = self.value(name)
        try:
            settings.parse_value(name, text)
            return float(text.replace("D", "E").replace("d", "e"))
        except ValueError:
            raise RunInputsError(f"{self.path}, line {self.line_number(name)}: setting {name} "
                                 f"is not a real number: {text!r}") from None

    def with_values(self, values):
        """The file's text with the given settings replaced ({name: text}).

        Each new value takes the place of the old one in its line; the
        blanks after it are widened or narrowed so that the comment keeps
        its column where there is room, and at least one blank stays
        between value and comment. Every other character of the file is
        kept as it is.
        """
        lines = list(self.lines)
        for name, new in values.items():
            new = settings.parse_value(name, new)
            k, start, end, _ = self._spans[settings.setting_name(name)]
            line = lines[k]
            rest = line[end:]
            gap = len(rest) - len(rest.lstrip(" "))
            comment = rest[gap:]
            if comment and gap > 0:
                old_comment_column = end + gap
                gap = max(1, old_comment_column - (start + len(new)))
            lines[k] = line[:start] + new + " " * gap + comment
        return "\n".join(lines)
