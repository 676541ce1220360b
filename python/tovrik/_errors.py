"""The errors and warnings that a scenario can give, with frysetunnel's words."""

from typing import Any, List, NamedTuple, Tuple


class Message(NamedTuple):
    """One finding about a scenario.

    severity: "error" or "warning"; file and line: where it was found, when the
    scenario came from a file ("" and 0 otherwise); key: the dotted key it is
    about ("tunnel.temp"), or ""; text: what is wrong; line_text: the whole line
    as frysetunnel prints it.
    """

    severity: str
    file: str
    line: int
    key: str
    text: str
    line_text: str

    def __str__(self) -> str:
        return self.line_text


class ScenarioError(ValueError):
    """A scenario that the model cannot run, with every message found in it.

    str() of the error gives the messages one a line, as frysetunnel prints
    them; `messages` holds them as Message values.
    """

    def __init__(self, messages: List[Message]):
        self.messages = list(messages)
        super().__init__("\n".join(m.line_text for m in self.messages))

    def __reduce__(self) -> Tuple[Any, Tuple[List[Message]]]:
        # From a worker process it arrives with its messages, not only their text.
        return (type(self), (self.messages,))


class ScenarioWarning(UserWarning):
    """A scenario that runs but may not do what was meant, for example a supply air
    that is not colder than the required end temperature."""


class ModelWarning(UserWarning):
    """A warning the model gave during a run, with how often it gave it."""
