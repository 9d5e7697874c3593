#!/usr/bin/env python3
"""End-to-end sessions over pandas jobs that merge, join and filter frames as pull-request
statistics are written, spoken to over the built binary's stdio without any child, so every
finding is the server's own:
  python3 pandas_combine_sessions.py --binary build/marvolt-lsp --scenario NAME
  - merge_suffixes: a name both frames have that is not a key appears once per side, suffixed;
    the bare name is what pandas does not give.
  - join_on_the_left: join's `on` names a column of the left frame, matched against the right
    frame's index; the shared names take lsuffix and rsuffix.
  - filter_labels: filter(items=[...]) picks the listed labels the frame has.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import lsp_session  # noqa: E402
from lsp_session import check  # noqa: E402
from pandas_label_sessions import line_of, with_open_job  # noqa: E402

def expect_findings(binary, text, want, what):
    """Opens `text` as a job and checks that the server's first findings are `want`, as (line,
    message) pairs in order."""
    def then(_session, _uri, found):
        check(found == want, "%s: %s" % (what, found))

    with_open_job(binary, text, then)


SCHEMAS = """class Pull(Schema):
    url: string
    merged_at: Optional[timestamp]
    title: string


class Issue(Schema):
    url: string
    merged_at: Optional[timestamp]
    labels: string

"""

# Every function is correct but `bare`, which reads the name pandas suffixed.
MERGE_TEXT = SCHEMAS + """
class PullIssue(Schema):
    url: string
    merged_at_x: Optional[timestamp]
    title: string
    merged_at_y: Optional[timestamp]
    labels: string


def both(pulls: PandasFrame[Pull], issues: PandasFrame[Issue]) -> PandasFrame[PullIssue]:
    both = pulls.merge(issues, on="url")
    print(both["merged_at_x"].max())
    return both


def renamed(pulls: PandasFrame[Pull], issues: PandasFrame[Issue]):
    both = pulls.merge(issues, on="url", suffixes=("_pull", "_issue"))
    return both[["merged_at_pull", "merged_at_issue"]]


def bare(pulls: PandasFrame[Pull], issues: PandasFrame[Issue]):
    both = pulls.merge(issues, on="url")
    return both["merged_at"]
"""


def scenario_merge_suffixes(binary, _):
    expect_findings(binary, MERGE_TEXT, [(line_of(MERGE_TEXT, 'both["merged_at"]'),
                                          "Column 'merged_at' does not exist on inferred schema "
                                          "[url, merged_at_x, title, merged_at_y, labels]. "
                                          "Did you mean 'merged_at_x'?")],
                    "only the bare name is reported")


# Every function is correct but `missing_key`, whose key the left frame lacks.
JOIN_TEXT = SCHEMAS + """
class PullMeta(Schema):
    url_l: string
    merged_at_l: Optional[timestamp]
    title: string
    url_r: Optional[string]
    merged_at_r: Optional[timestamp]
    labels: Optional[string]


def joined(pulls: PandasFrame[Pull], meta: PandasFrame[Issue]) -> PandasFrame[PullMeta]:
    out = pulls.join(meta, on="url", lsuffix="_l", rsuffix="_r")
    print(out["merged_at_l"].min())
    return out


def missing_key(pulls: PandasFrame[Pull], meta: PandasFrame[Issue]):
    return pulls.join(meta, on="labels", lsuffix="_l", rsuffix="_r")
"""


def scenario_join_on_the_left(binary, _):
    expect_findings(binary, JOIN_TEXT, [(line_of(JOIN_TEXT, 'on="labels"'),
                                         "Join key 'labels' does not exist on the left side (schema 'Pull').")],
                    "only the key the left frame lacks is reported, on the left side alone")


# Every function is correct but `other_label`, which returns the wrong column.
FILTER_TEXT = SCHEMAS + """
class Urls(Schema):
    url: string


def urls(pulls: PandasFrame[Pull]) -> PandasFrame[Urls]:
    return pulls.filter(items=["url", "closed_at"])


def by_pattern(pulls: PandasFrame[Pull]) -> PandasFrame[Urls]:
    return pulls.filter(like="ur")


def other_label(pulls: PandasFrame[Pull]) -> PandasFrame[Urls]:
    return pulls.filter(["title"])
"""


def scenario_filter_labels(binary, _):
    expect_findings(binary, FILTER_TEXT, [(line_of(FILTER_TEXT, 'filter(["title"])'),
                                           "Return type mismatch with declared schema 'Urls'. Missing in body: [url]; "
                                           "extra in body: [title].")],
                    "only the frame of the wrong label is reported")


SCENARIOS = {
    "merge_suffixes": scenario_merge_suffixes,
    "join_on_the_left": scenario_join_on_the_left,
    "filter_labels": scenario_filter_labels,
}

if __name__ == "__main__":
    sys.exit(lsp_session.run_scenarios(SCENARIOS, with_peers=False))
