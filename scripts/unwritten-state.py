#!/usr/bin/env python3
"""Lists the data members the programs read that nothing in the programs writes, and the reverse.

Usage: scripts/unwritten-state.py <build folder> [--all] [--plain] [--jobs N] [--root FOLDER]

Parses every translation unit of the build's compile_commands.json with libclang (Debian's
python3-clang), in parallel, and sorts each mention of a data member declared in the programs'
sources into a write (assigned, incremented, its address taken, a non-const member function called
on it, bound to a non-const reference or passed as one, set by a constructor's initialiser list or
an aggregate initialiser) or a read (anything else). A mention in a folder named tests, bench or
fuzz, or under the top-level tests/, is a test's. Two kinds of member are listed:

  unwritten  read by the programs and written by none of their sources: written only by tests, or
             only by its initialiser (a member meant as a constant is declared const);
  test-read  written by the programs and read only by tests: the programs keep state nobody looks
             at. A read that only decides the member's own write (the condition of an `if` whose
             branch writes it, or the right-hand side of its own assignment) is no read here.

A listed member is kept when scripts/unwritten-state.reasons gives its reason ("Class::member:
reason" per line, or a pattern such as "Class::*"); --all also prints the kept ones. The standard
library's headers are read from a precompiled header without their function bodies (a member used
only inside a library template's body, such as a defaulted comparison that only std::find calls, is
not seen there); --plain parses every unit whole. The exit status is 1 while anything is listed
without a reason, or a reason names a member that is no longer listed. --root reads the sources and
the reasons of another tree than this script's (its tests' small projects).
"""
import ctypes
import fnmatch
import functools
import json
import os
import shlex
import sys
import tempfile
from collections import defaultdict
from concurrent.futures import ProcessPoolExecutor

sys.dont_write_bytecode = True  # no cache folder beside the sources
from reasons_file import read_reasons

# Debian installs the bindings for its own python3; another python3 on the PATH finds them there.
try:
    import clang.cindex as ci
except ImportError:
    sys.path.append("/usr/lib/python3/dist-packages")
    import clang.cindex as ci

K = ci.CursorKind
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def use_root(root):
    """Reads the sources and reasons of the tree at root; each worker is given it as it starts."""
    global ROOT, REASONS
    ROOT = root
    REASONS = os.path.join(ROOT, "scripts", "unwritten-state.reasons")


use_root(ROOT)
TEST_FOLDERS = {"tests", "fuzz", "bench"}
ASSIGNMENTS = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>="}
ASSIGNING_OPERATORS = {"operator" + a for a in ASSIGNMENTS}
# Containers' members that change them; their answers (an iterator, the new element) are seldom read.
MUTATORS = {"emplace_back", "emplace_front", "emplace", "insert", "try_emplace", "insert_or_assign", "erase"}
# Options of GCC's that clang does not know; they change no declaration.
GCC_ONLY = ("-fvect-cost-model", "-Wno-subobject-linkage", "-Werror")


@functools.lru_cache(maxsize=None)
def is_test_file(path):
    relative = os.path.relpath(path, ROOT)
    parts = relative.split(os.sep)
    return bool(TEST_FOLDERS & set(parts[:-1])) or parts[0] == "tests"


@functools.lru_cache(maxsize=None)
def relative(path):
    return os.path.relpath(path, ROOT)


def in_project(path):
    return path.startswith(ROOT + os.sep)


def compile_arguments(entry):
    words = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    kept, skip = [], False
    for word in words[1:]:
        if skip:
            skip = False
        elif word in ("-o", "-c"):
            skip = True
        elif not word.startswith(GCC_ONLY):
            kept.append(word)
    return kept


_found = []


@ci.callbacks["cursor_visit"]
def _collect(child, parent, data):
    _found.append(child)
    return 1  # CXChildVisit_Continue: the walk goes down itself


def children(cursor):
    """The cursor's children, as get_children gives them, through one callback made once: the
    bindings make a callback and check every child against the null cursor on each call."""
    global _found
    found = _found = []
    ci.conf.lib.clang_visitChildren(cursor, _collect, None)
    _found = []  # holds no unit past its walk
    tu = cursor._tu  # keeps the unit alive while its cursors are
    for child in found:
        child._tu = tu
    return found


def member_name(field):
    names = [field.spelling]
    parent = field.semantic_parent
    while parent is not None and parent.kind in (K.STRUCT_DECL, K.CLASS_DECL, K.UNION_DECL, K.CLASS_TEMPLATE):
        names.append(parent.spelling or "(anonymous)")
        parent = parent.semantic_parent
    return "::".join(reversed(names))


def is_non_const_reference(type_):
    kind = type_.kind
    if kind == ci.TypeKind.RVALUEREFERENCE:
        return True
    if kind == ci.TypeKind.LVALUEREFERENCE:
        return not type_.get_pointee().is_const_qualified()
    spelling = type_.spelling
    return spelling.endswith("&") and not spelling.startswith("const ")


SCALARS = {ci.TypeKind.BOOL, ci.TypeKind.CHAR_S, ci.TypeKind.CHAR_U, ci.TypeKind.SCHAR, ci.TypeKind.UCHAR,
           ci.TypeKind.SHORT, ci.TypeKind.USHORT, ci.TypeKind.INT, ci.TypeKind.UINT, ci.TypeKind.LONG,
           ci.TypeKind.ULONG, ci.TypeKind.LONGLONG, ci.TypeKind.ULONGLONG, ci.TypeKind.FLOAT, ci.TypeKind.DOUBLE,
           ci.TypeKind.ENUM, ci.TypeKind.POINTER}


def plain(type_, depth):
    """Bytes and numbers only (default values allowed): a record the GPU or a game library reads."""
    if type_.kind in SCALARS:
        return True
    if type_.kind == ci.TypeKind.CONSTANTARRAY:
        return plain(type_.element_type.get_canonical(), depth)
    if type_.kind != ci.TypeKind.RECORD or depth > 4:
        return False
    fields = [c for c in children(type_.get_declaration()) if c.kind == K.FIELD_DECL]
    return bool(fields) and all(plain(f.type.get_canonical(), depth + 1) for f in fields)


def method_use(method):
    """A non-const member function that answers nothing only changes its object; one that answers
    (an element, an iterator) may be read through as well."""
    if method.is_const_method():
        return "r"
    if method.result_type.kind == ci.TypeKind.VOID or method.spelling in MUTATORS:
        return "w"
    return "rw"


def same(a, b):
    """Cursors reached by different roads (a call's arguments, its children) compare unequal."""
    return a.kind == b.kind and a.extent.start.offset == b.extent.start.offset and a.extent.end.offset == b.extent.end.offset


def operator_after(node, lhs):
    """The operator token of a binary expression: the first token after its left operand."""
    end = lhs.extent.end.offset
    for token in node.get_tokens():
        if token.extent.start.offset >= end:
            return token.spelling
    return None


_walked = set()  # (macros, header, start, end) of the functions this worker has walked
SHARED_BODIES = {K.FUNCTION_DECL, K.FUNCTION_TEMPLATE, K.CXX_METHOD, K.CONSTRUCTOR, K.DESTRUCTOR,
                 K.CONVERSION_FUNCTION}
RECORDS = (K.STRUCT_DECL, K.CLASS_DECL, K.UNION_DECL, K.CLASS_TEMPLATE, K.CLASS_TEMPLATE_PARTIAL_SPECIALIZATION)


# Cursors libclang gives no children: references (but a base class, which holds its type's) and literals.
LEAVES = {K.TYPE_REF, K.TEMPLATE_REF, K.NAMESPACE_REF, K.MEMBER_REF, K.LABEL_REF, K.OVERLOADED_DECL_REF,
          K.VARIABLE_REF, K.INTEGER_LITERAL, K.FLOATING_LITERAL, K.STRING_LITERAL,
          K.CHARACTER_LITERAL, K.CXX_BOOL_LITERAL_EXPR, K.CXX_NULL_PTR_LITERAL_EXPR}


def is_defaulted(function):
    return function.kind != K.FUNCTION_TEMPLATE and function.is_default_method()


_file = ci.c_object_p()  # the file of a place, asked alone: SourceLocation.file asks line and column too


class Unit:
    """What one translation unit says about the members: declarations, writes and reads."""

    def __init__(self, build, flags=()):
        self.build = build
        self.flags = flags
        self.fields = {}  # usr -> (name, place, const)
        self.uses = set()  # (usr, kind 'r'/'w', test, place)
        self.self_reads = set()  # reads that only decide the member's own write
        self.dependent = set()  # (name, kind, test): members of a template's dependent type
        self.whole = set()  # plain records the programs use whole
        self.write_spans = defaultdict(list)  # usr -> [(file, start, end)] of the writing expressions
        self.if_reads = []  # (usr, use, file, then-branch start, end)
        self.own_reads = []  # (usr, use, file, offset)
        self.paths = {}  # libclang's file -> its name

    def path(self, cursor):
        """The file of the cursor's place, or None. A unit's files are named once: asking a file its
        name costs three calls into libclang."""
        ci.conf.lib.clang_getInstantiationLocation(cursor.location, ctypes.byref(_file), None, None, None)
        key = ctypes.cast(_file, ctypes.c_void_p).value
        if key is None:
            return None
        name = self.paths.get(key)
        if name is None:
            name = self.paths[key] = cursor.location.file.name
        return name

    def place(self, cursor):
        return f"{relative(self.path(cursor))}:{cursor.location.line}"

    def note_field(self, cursor):
        usr = cursor.get_usr()
        if usr in self.fields or is_test_file(self.path(cursor)):
            return
        self.fields[usr] = (member_name(cursor), self.place(cursor), cursor.type.is_const_qualified(),
                            cursor.semantic_parent.get_usr())

    def classify(self, node, stack):
        """'w' or 'r', and the expression that writes (for the self-read rule). A write through a
        pointer or a smart pointer held in the member counts as the member's: its state is there."""
        top = node
        held = node.type.get_canonical().kind  # what the chain's last member or element is
        for i in range(len(stack) - 1, -1, -1):
            parent = stack[i]
            kind = parent.kind
            if kind in (K.UNEXPOSED_EXPR, K.PAREN_EXPR):
                # An array member that decays to a pointer to non-const may be written through it.
                if held == ci.TypeKind.CONSTANTARRAY and parent.type.kind == ci.TypeKind.POINTER:
                    if not parent.type.get_pointee().is_const_qualified() and stack[i - 1].kind != K.ARRAY_SUBSCRIPT_EXPR:
                        return "rw", None
                top = parent
                continue
            if kind == K.MEMBER_REF_EXPR:
                referenced = parent.referenced
                if referenced is not None and referenced.kind == K.CXX_METHOD:
                    return method_use(referenced), stack[i - 1] if i else parent
                # `a.b.c = x` writes b too.
                top = parent
                held = parent.type.get_canonical().kind
                continue
            if kind == K.ARRAY_SUBSCRIPT_EXPR:
                parts = children(parent)
                if parts and same(parts[0], top):
                    top = parent
                    held = parent.type.get_canonical().kind
                    continue
                return "r", None
            if kind in (K.BINARY_OPERATOR, K.COMPOUND_ASSIGNMENT_OPERATOR):
                parts = children(parent)
                if parts and same(parts[0], top):
                    if kind == K.COMPOUND_ASSIGNMENT_OPERATOR or operator_after(parent, top) in ASSIGNMENTS:
                        return "w", parent
                return "r", None
            if kind == K.UNARY_OPERATOR:
                tokens = [t.spelling for t in parent.get_tokens()]
                if tokens and (tokens[0] in ("++", "--") or tokens[-1] in ("++", "--")):
                    return "w", parent
                if tokens and tokens[0] == "&":
                    return "rw", parent
                if tokens and tokens[0] == "*":
                    top = parent
                    held = parent.type.get_canonical().kind
                    continue
                return "r", None
            if kind == K.CALL_EXPR:
                if parent.spelling in ("operator->", "operator*") and parent.referenced is not None \
                        and parent.referenced.kind == K.CXX_METHOD:
                    top = parent
                    held = parent.type.get_canonical().kind
                    continue
                return self.classify_argument(parent, top), parent
            if kind in (K.VAR_DECL, K.FIELD_DECL):
                return ("rw" if is_non_const_reference(parent.type) else "r"), None
            if kind == K.CXX_FOR_RANGE_STMT:
                parts = children(parent)
                loop = parts[0] if parts and parts[0].kind == K.VAR_DECL else None
                return ("rw" if loop is not None and is_non_const_reference(loop.type) else "r"), None
            if kind == K.RETURN_STMT:
                for outer in reversed(stack[:i]):
                    if outer.kind in (K.CXX_METHOD, K.FUNCTION_DECL, K.FUNCTION_TEMPLATE, K.LAMBDA_EXPR):
                        result = outer.result_type if outer.kind != K.LAMBDA_EXPR else None
                        return ("rw" if result is not None and is_non_const_reference(result) else "r"), None
                return "r", None
            return "r", None
        return "r", None

    def classify_argument(self, call, top):
        callee = call.referenced
        parts = children(call)
        if callee is None:
            return "r"
        # An operator that is a member function: its object comes first.
        if callee.kind == K.CXX_METHOD and parts and same(parts[0], top) and call.spelling.startswith("operator"):
            if callee.is_const_method():
                return "r"
            return "w" if call.spelling in ASSIGNING_OPERATORS else "rw"
        arguments = list(call.get_arguments())
        index = next((n for n, argument in enumerate(arguments) if same(argument, top)), None)
        if index is None:
            return "r"
        if callee.kind == K.CXX_METHOD and call.spelling.startswith("operator"):
            index -= 1  # the object is the operator call's first argument
        parameters = list(callee.type.argument_types()) if callee.type.kind == ci.TypeKind.FUNCTIONPROTO else []
        if not parameters:
            parameters = [p.type for p in children(callee) if p.kind == K.PARM_DECL]
        if 0 <= index < len(parameters):
            return "rw" if is_non_const_reference(parameters[index]) else "r"
        # Past the named parameters: a pack of forwarding references takes what it is given.
        if parameters and parameters[-1].spelling.endswith("&&"):
            return "rw"
        return "r"

    def note_use(self, node, stack, kind, writer):
        if kind == "rw":
            # Read and changed in one go (moved from, bound to a reference): a read in its own right.
            self.note_use(node, stack, "w", None)
            field = node.referenced
            self.uses.add((field.get_usr(), "r", is_test_file(self.path(node)), self.place(node)))
            return
        field = node.referenced
        usr = field.get_usr()
        test = is_test_file(self.path(node))
        place = self.place(node)
        use = (usr, kind, test, place)
        self.uses.add(use)
        if kind == "w" and writer is not None:
            self.write_spans[usr].append((self.path(node), writer.extent.start.offset, writer.extent.end.offset))
        if kind == "r":
            self.own_reads.append((usr, use, self.path(node), node.location.offset))
            # In the condition of an `if`: its branch may write the member.
            for i in range(len(stack) - 1, 0, -1):
                if stack[i].kind in (K.COMPOUND_STMT, K.LAMBDA_EXPR):
                    break
                if stack[i - 1].kind == K.IF_STMT:
                    branches = children(stack[i - 1])
                    position = next((n for n, c in enumerate(branches) if same(c, stack[i])), None)
                    if position is not None and position + 1 < len(branches):
                        then = branches[position + 1]
                        self.if_reads.append((usr, use, self.path(node), then.extent.start.offset,
                                              then.extent.end.offset))
                    break

    def walk(self, cursor, stack):
        for child in children(cursor):
            kind = child.kind
            path = self.path(child)
            if path is None:
                if kind == K.MEMBER_REF_EXPR and child.referenced is not None \
                        and child.referenced.kind == K.CONVERSION_FUNCTION:
                    # An implicit conversion (`if (optional)`, a string passed as a view) has no place of
                    # its own; the member it converts does.
                    stack.append(child)
                    self.walk(child, stack)
                    stack.pop()
                continue
            if not in_project(path):
                continue
            if kind in SHARED_BODIES and path.endswith(".h") and self.walked_before(child, stack):
                continue
            if kind == K.FIELD_DECL:
                self.note_field(child)
            elif kind == K.MEMBER_REF_EXPR:
                referenced = child.referenced
                if referenced is not None and referenced.kind == K.FIELD_DECL:
                    use, writer = self.classify(child, stack)
                    self.note_use(child, stack, use, writer)
                elif referenced is None and child.spelling:
                    use, _ = self.classify(child, stack)
                    for one in ("w", "r") if use == "rw" else (use,):
                        self.dependent.add((child.spelling, one, is_test_file(path)))
            elif kind == K.MEMBER_REF:
                referenced = child.referenced
                if referenced is not None and referenced.kind == K.FIELD_DECL:
                    self.note_use(child, stack, "w", None)
            elif kind == K.DECL_REF_EXPR:
                referenced = child.referenced
                # `&Type::member`: a table of members reads and writes through it.
                if referenced is not None and referenced.kind == K.FIELD_DECL:
                    self.note_use(child, stack, "w", None)
                    self.note_use(child, stack, "r", None)
            elif kind == K.INIT_LIST_EXPR:
                self.note_aggregate(child)
            if kind in (K.DECL_REF_EXPR, K.MEMBER_REF_EXPR) and not is_test_file(path):
                self.note_whole(child, stack)
            if kind not in LEAVES:
                stack.append(child)
                self.walk(child, stack)
                stack.pop()

    def walked_before(self, child, stack):
        """A header's functions read the same in every unit with the same macros: this worker walks
        each once. Records are always walked: a defaulted member's body exists only where it is used."""
        if stack and stack[-1].kind not in (K.NAMESPACE, *RECORDS):
            return False
        if is_defaulted(child):
            return False
        extent = child.extent
        key = (self.flags, self.path(child), extent.start.offset, extent.end.offset)
        if key in _walked:
            return True
        _walked.add(key)
        return False

    def note_whole(self, node, stack):
        """A plain record used whole (copied, its bytes uploaded, a span of them passed on) has every
        member read: the GPU or the game reads them there."""
        if stack and stack[-1].kind == K.MEMBER_REF_EXPR:
            return  # the base of a member access
        type_ = node.type.get_canonical()
        if type_.kind in (ci.TypeKind.LVALUEREFERENCE, ci.TypeKind.RVALUEREFERENCE, ci.TypeKind.POINTER):
            type_ = type_.get_pointee().get_canonical()
        if type_.kind != ci.TypeKind.RECORD:
            return
        candidates = [type_]
        for n in range(max(type_.get_num_template_arguments(), 0)):
            candidates.append(type_.get_template_argument_type(n).get_canonical())
        for candidate in candidates:
            self.mark_whole(candidate, 0)

    def mark_whole(self, type_, depth):
        if depth > 4 or type_.kind != ci.TypeKind.RECORD or not plain(type_, 0):
            return
        record = type_.get_declaration()
        usr = record.get_usr()
        if usr in self.whole:
            return
        self.whole.add(usr)
        for field in children(record):
            if field.kind == K.FIELD_DECL:
                inner = field.type.get_canonical()
                while inner.kind == ci.TypeKind.CONSTANTARRAY:
                    inner = inner.element_type.get_canonical()
                self.mark_whole(inner, depth + 1)

    def note_aggregate(self, init):
        """`Type{a, b}`: the first members, in order, are written."""
        record = init.type.get_canonical().get_declaration()
        if record is None or record.kind not in (K.STRUCT_DECL, K.CLASS_DECL):
            return
        values = children(init)
        if any(v.kind == K.UNEXPOSED_EXPR and any(c.kind == K.MEMBER_REF for c in children(v)) for v in values):
            return  # designated: the MEMBER_REF of each names it
        fields = [f for f in children(record) if f.kind == K.FIELD_DECL]
        test = is_test_file(self.path(init))
        for field in fields[: len(values)]:
            self.uses.add((field.get_usr(), "w", test, self.place(init)))

    def finish(self):
        """Reads that only decide the member's own write."""
        spans = self.write_spans
        for usr, use, path, offset in self.own_reads:
            if any(f == path and start <= offset < end for f, start, end in spans.get(usr, ())):
                self.self_reads.add(use)
        for usr, use, path, start, end in self.if_reads:
            if any(f == path and start <= s < end for f, s, _ in spans.get(usr, ())):
                self.self_reads.add(use)


# Headers no source configures with a macro of its own. They are parsed once a run for each set of
# flags they read alike, into a precompiled header whose function bodies are skipped: the members of
# the sources are all this script looks at, and instantiating the library's bodies was most of the time.
LIBRARY_HEADERS = ("algorithm", "array", "atomic", "chrono", "cmath", "cstdint", "cstring", "deque", "filesystem",
                   "fstream", "functional", "map", "memory", "mutex", "optional", "set", "span", "string",
                   "string_view", "thread", "unordered_map", "unordered_set", "variant", "vector",
                   "fmt/format.h", "gtest/gtest.h", "gmock/gmock.h")


def precompile(job):
    """The library headers parsed once for every unit whose flags they read alike, or None where
    clang refused them."""
    flags, name = job
    with open(name + ".h", "w", encoding="utf-8") as handle:
        handle.write("".join(f"#include <{header}>\n" for header in LIBRARY_HEADERS))
    unit = ci.Index.create().parse(name + ".h", args=list(flags) + ["-x", "c++-header"],
                                   options=ci.TranslationUnit.PARSE_SKIP_FUNCTION_BODIES)
    if any(d.severity >= ci.Diagnostic.Error for d in unit.diagnostics):
        return None
    unit.save(name + ".pch")
    return name + ".pch"


def language_flags(flags):
    """The flags that change what a header declares: macros, the language and code options."""
    return tuple(f for f in flags if f.startswith(("-D", "-U", "-std", "-f", "-m", "-O")))


def library_flags(flags):
    """The language flags less the project's own macros, which no library header reads (clang takes a
    macro the precompiled header did not have), so that most units share one precompiled header."""
    def own(flag):
        name = flag[2:].split("=", 1)[0]
        return flag.startswith(("-D", "-U")) and (name.startswith(("ZEREL_", "FIXTURE_")) or name.endswith("_EXPORTS"))

    return tuple(f for f in language_flags(flags) if not own(f))


def unit_flags(entry):
    path = os.path.join(entry.get("directory", ""), entry["file"])
    return path, [a for a in compile_arguments(entry) if a not in (entry["file"], path)]


def parse(job):
    entry, build, header = job
    path, flags = unit_flags(entry)
    unit = ci.Index.create().parse(path, args=flags + (["-include-pch", header] if header else []))
    errors = [str(d) for d in unit.diagnostics if d.severity >= ci.Diagnostic.Error]
    found = Unit(build, language_flags(flags))
    found.walk(unit.cursor, [])
    found.finish()
    return path, errors[:5], found.fields, found.uses, found.self_reads, found.dependent, found.whole


def source_size(path):
    """What a unit costs to read, roughly: the bytes of its source, or of the sources a batch includes."""
    size = os.path.getsize(path)
    if os.sep + "unity" + os.sep in path:
        with open(path, encoding="utf-8") as handle:
            for line in handle:
                if line.startswith('#include "'):
                    member = os.path.join(ROOT, line.split('"')[1])
                    size += os.path.getsize(member) if os.path.exists(member) else 0
    return size


def main():
    arguments = [a for a in sys.argv[1:] if not a.startswith("--")]
    if not arguments:
        print(__doc__.split("\n\n")[1])
        return 2
    build = os.path.abspath(arguments[0])
    jobs = len(os.sched_getaffinity(0))
    if "--jobs" in sys.argv:
        jobs = int(sys.argv[sys.argv.index("--jobs") + 1])
    if "--root" in sys.argv:
        use_root(os.path.realpath(sys.argv[sys.argv.index("--root") + 1]))
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as handle:
        # Assembly sources (data the programs carry) hold no members.
        entries = [e for e in json.load(handle)
                   if unit_flags(e)[0].startswith(ROOT) and unit_flags(e)[0].endswith(".cpp")]
    with tempfile.TemporaryDirectory(prefix="unwritten-state-") as folder, \
            ProcessPoolExecutor(max_workers=max(1, jobs), initializer=use_root, initargs=(ROOT,)) as pool:
        headers = {}
        if "--plain" not in sys.argv:  # --plain parses every unit whole, to compare with
            keys = sorted({library_flags(unit_flags(e)[1]) for e in entries})
            names = [os.path.join(folder, f"library-{n}") for n in range(len(keys))]
            headers = dict(zip(keys, pool.map(precompile, zip(keys, names))))
        work = [(e, build, headers.get(library_flags(unit_flags(e)[1]))) for e in entries]
        found = collect(work, pool)
    return report(*found)


def collect(work, pool):
    """Every member the sources declare and every mention of one, from all translation units. The
    largest units start first, so that none is left to run alone at the end; their findings are
    merged in the build's order."""
    fields, uses, self_reads, dependent, whole = {}, set(), set(), set(), set()
    order = sorted(range(len(work)), key=lambda n: -source_size(unit_flags(work[n][0])[0]))
    futures = {n: pool.submit(parse, work[n]) for n in order}
    for n in range(len(work)):
        path, errors, unit_fields, unit_uses, unit_self, unit_dependent, unit_whole = futures.pop(n).result()
        # Clang does not take every GCC extension the build uses; what it cannot read it skips,
        # and a member used only there may be listed wrongly: the reasons file says so.
        if "--all" in sys.argv:
            for error in errors:
                print(f"clang: {error}")
        for usr, value in unit_fields.items():
            fields.setdefault(usr, value)
        uses |= unit_uses
        self_reads |= unit_self
        dependent |= unit_dependent
        whole |= unit_whole
    return fields, uses, self_reads, dependent, whole


def report(fields, uses, self_reads, dependent, whole):
    places = defaultdict(lambda: defaultdict(set))  # usr -> (kind, test) -> places
    for usr, kind, test, place in uses:
        if (usr, kind, test, place) in self_reads:
            kind = "self"
        places[usr][(kind, test)].add(place)
    dependent_names = defaultdict(set)
    for name, kind, test in dependent:
        dependent_names[name].add((kind, test))

    def listing(found):
        ordered = sorted(found)
        return ", ".join(ordered[:3]) + (f" and {len(ordered) - 3} more" if len(ordered) > 3 else "")

    listed = {}
    for usr, (name, place, const, record) in fields.items():
        seen = places.get(usr, {})
        short = name.rsplit("::", 1)[-1]
        program_reads = seen.get(("r", False))
        program_writes = seen.get(("w", False)) or ("w", False) in dependent_names[short]
        if program_reads and not program_writes and not const:
            test_writes = seen.get(("w", True))
            by = f"written only by tests ({listing(test_writes)})" if test_writes else "written by nothing"
            listed.setdefault(name, ("unwritten", place, f"read at {listing(program_reads)}; {by}"))
        test_reads = seen.get(("r", True))
        read_whole = record in whole
        if program_writes and not program_reads and not read_whole and test_reads \
                and ("r", False) not in dependent_names[short]:
            listed.setdefault(name, ("test-read", place,
                                     f"written at {listing(program_writes or ['a template'])}; read only by tests "
                                     f"({listing(test_reads)})"))

    reasons = read_reasons(REASONS, ": ")  # the names hold "::"
    unexplained = 0
    for name in sorted(listed, key=lambda n: (listed[n][0], listed[n][1])):
        kind, place, said = listed[name]
        # "Class::*" keeps every listed member of the class.
        reason = reasons.get(name) or next((r for key, r in reasons.items() if fnmatch.fnmatchcase(name, key)), None)
        if reason:
            if "--all" in sys.argv:
                print(f"kept  {kind:9} {name:48} {place}  ({reason})")
            continue
        unexplained += 1
        print(f"{kind:9} {name:48} {place}  {said}")
    stale = [key for key in reasons if not any(fnmatch.fnmatchcase(name, key) for name in listed)]
    for name in stale:
        print(f"reason for a member no longer listed: {name}")
    return 1 if unexplained or stale else 0


if __name__ == "__main__":
    sys.exit(main())
