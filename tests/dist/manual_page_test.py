"""Checks a program's manual page against the program:

  manual_page_test.py PROGRAM PAGE

Every option the program's --help lists has an entry of its own in the page's OPTIONS
section, and every entry there is an option --help lists; the page holds the sections a user
looks for; and groff formats it without a warning.

Prints what it compared; exits 1 with each difference when a check fails."""
import re
import subprocess
import sys

# The sections every page of the programs has; a tool without keys or settings leaves those out.
SECTIONS = ['NAME', 'SYNOPSIS', 'DESCRIPTION', 'OPTIONS', 'EXIT STATUS', 'EXAMPLES', 'SEE ALSO']


def help_options(program):
    """The option names of --help's option lines: "  --render OUT  ..." or "  -h, --help  ..."."""
    usage = subprocess.run([program, '--help'], capture_output=True, text=True, timeout=30, check=True).stdout
    names = set()
    for line in usage.splitlines():
        match = re.match(r' +(-\S.*?)(?: {2,}|$)', line)
        if not match:
            continue
        for form in match.group(1).split(', '):
            names.add(form.split(' ')[0])
    return names


def page_sections(source):
    """Each section's name and its lines, as the page's source writes them."""
    sections, name = {}, None
    for line in source.splitlines():
        if line.startswith('.SH '):
            name = line[4:].strip().strip('"')
            sections[name] = []
        elif name:
            sections[name].append(line)
    return sections


def tagged_options(lines):
    """The options that the tags of .TP entries name: the line after each .TP."""
    names = set()
    for previous, line in zip(lines, lines[1:]):
        if previous.strip() == '.TP':
            unescaped = line.replace('\\-', '-')
            names.update(re.findall(r'(?<![\w-])(--?[A-Za-z][\w-]*)', unescaped))
    return names


def groff_warnings(page):
    run = subprocess.run(['groff', '-ww', '-man', '-z', page], capture_output=True, text=True, timeout=30)
    return run.stderr.strip()


def main():
    program, page = sys.argv[1], sys.argv[2]
    with open(page, encoding='utf-8') as file:
        source = file.read()
    sections = page_sections(source)
    failures = []
    missing_sections = [name for name in SECTIONS if name not in sections]
    if missing_sections:
        failures.append('sections missing: ' + ', '.join(missing_sections))
    in_help = help_options(program)
    in_page = tagged_options(sections.get('OPTIONS', []))
    if not in_help:
        failures.append(program + ' --help lists no options')
    for name in sorted(in_help - in_page):
        failures.append(name + ' is in --help but has no entry under OPTIONS')
    for name in sorted(in_page - in_help):
        failures.append(name + ' has an entry under OPTIONS but is not in --help')
    warnings = groff_warnings(page)
    if warnings:
        failures.append('groff -ww warns:\n' + warnings)
    if failures:
        for failure in failures:
            print('FAIL: ' + failure)
        sys.exit(1)
    print('%s: %d options, each in --help and under OPTIONS: %s' % (page, len(in_help), ' '.join(sorted(in_help))))


main()
