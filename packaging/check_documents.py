#!/usr/bin/python3
# Checks that what README.md and the pages of docs/ point a reader to is there: every link and
# picture names a file of the checkout (addresses on the web are left alone, there is no network
# here), every path of the checkout they mention exists, and every command they give that runs a
# script of the checkout names one whose usage takes those arguments, as the usage lines at its
# top say; a file of the build folder a command reads (build/release/…) is one the build wrote.
# A page moved or renamed without its links, or a script's argument changed without its
# documents, fails.
#
# Usage: check_documents.py SOURCE-FOLDER BUILD-FOLDER
import glob
import os
import re
import sys

LINK = re.compile(r"\]\(([^)\s]+)\)")
# A path of the checkout, by its top folders, where it stands on its own in the text.
CHECKOUT_PATH = re.compile(
    r"(?<![\w./-])((?:\.ci|bench|cmake|docs|man|measure|packaging|scripts|shell|tests)/[\w./-]*)")
CODE_SPAN = re.compile(r"`([^`]+)`")
SCRIPT_COMMAND = re.compile(r"^bash ((?:scripts|tests|packaging)/\S+)((?: [^#\s]\S*)*)")
BUILD_PATH = re.compile(r"(?<![\w./-])build/release/(\S+)")


def commands(text):
    """The commands a document gives: its code spans and the lines of its sh blocks."""
    inside_block = False
    for line in text.splitlines():
        if line.startswith("```"):
            inside_block = line == "```sh"
        elif inside_block:
            yield line.split(" #")[0].strip()
        else:
            yield from CODE_SPAN.findall(line)


def check(document, root, build):
    failures = []
    text = open(os.path.join(root, document), encoding="utf-8").read()
    folder = os.path.dirname(document)
    for number, line in enumerate(text.splitlines(), 1):
        for target in LINK.findall(line):
            if re.match(r"[a-z]+:", target):
                continue
            path = os.path.normpath(os.path.join(folder, target.split("#")[0]))
            if not os.path.exists(os.path.join(root, path)):
                failures.append("%s line %d: the link %s names no file (%s)"
                                % (document, number, target, path))
        for path in CHECKOUT_PATH.findall(LINK.sub("]()", line)):
            if not os.path.exists(os.path.join(root, path.rstrip("."))):
                failures.append("%s line %d: %s is not in the checkout" % (document, number, path))
    for command in commands(text):
        script = SCRIPT_COMMAND.match(command)
        if script:
            path, arguments = script.group(1), script.group(2).strip()
            try:
                source = open(os.path.join(root, path), encoding="utf-8").read()
            except OSError as error:
                failures.append("%s: `%s`: %s" % (document, command, error.strerror))
                continue
            usage = re.escape("%s %s" % (os.path.basename(path), arguments)) + r"(?![\w-])"
            if arguments and not re.search(usage, source):
                failures.append("%s: `%s`: %s does not say it takes %s"
                                % (document, command, path, arguments))
        for path in BUILD_PATH.findall(command):
            if not os.path.exists(os.path.join(build, path)):
                failures.append("%s: `%s`: the build wrote no %s" % (document, command, path))
    return failures


def main():
    root, build = sys.argv[1], sys.argv[2]
    documents = ["README.md"] + sorted(
        os.path.relpath(page, root) for page in glob.glob(os.path.join(root, "docs", "*.md")))
    failures = []
    for document in documents:
        failures += check(document, root, build)
    for failure in failures:
        print("FAIL: " + failure, file=sys.stderr)
    if not failures:
        print("%s: every link, path and command is there" % ", ".join(documents))
    return 1 if failures else 0


sys.exit(main())
