"""The reference print server's state: printers, classes, jobs, devices,
drivers, users, the default destination and the configuration file, loaded
from a scenario file (format in README.md) and changed by IPP operations and
control commands.  Every access goes through State.lock."""

import gzip
import hashlib
import json
import math
import os
import re
import threading
import time

import ippcodec as ipp

# printer-type bits the scenarios use
TYPE_CLASS = 0x0001
TYPE_REMOTE = 0x0002
TYPE_BW = 0x0004
TYPE_COLOR = 0x0008
TYPE_DUPLEX = 0x0010
TYPE_COPIES = 0x0040
TYPE_COLLATE = 0x0080
TYPE_SMALL = 0x1000
TYPE_MEDIUM = 0x2000
TYPE_LARGE = 0x4000

STATE_IDLE, STATE_PROCESSING, STATE_STOPPED = 3, 4, 5
JOB_PENDING, JOB_HELD, JOB_PROCESSING, JOB_STOPPED = 3, 4, 5, 6
JOB_CANCELLED, JOB_ABORTED, JOB_COMPLETED = 7, 8, 9
ACTIVE_JOB_STATES = frozenset((3, 4, 5, 6))
FINISHED_JOB_STATES = frozenset((7, 8, 9))
# states in which a job has been (or is being) processed, when the scenario
# does not say when
PROCESSED_JOB_STATES = frozenset((5, 6, 8, 9))

MAX_NAME = 127
KEEP_DOCUMENT_BYTES = 16 * 1024 * 1024
DEFAULT_SHEETS = ["none", "classified", "confidential", "secret", "standard",
                  "topsecret", "unclassified"]
DEFAULT_HOLD = ["no-hold", "indefinite", "day-time", "evening", "night",
                "second-shift", "third-shift", "weekend"]
# marker-levels (PWG 5100.13) take RFC 3805's prtMarkerSuppliesLevel
# meanings below 0: -1 other (unrestricted), -2 unknown, -3 some remaining.
MARKER_LEVEL_MIN, MARKER_LEVEL_MAX = -3, 100
MARKER_LOW_DEFAULT, MARKER_HIGH_DEFAULT = 10, 100
KEYWORD_RE = re.compile(r"^[a-z][a-z0-9._-]*$")
MARKER_COLOR_RE = re.compile(r"^(none|(#[0-9A-Fa-f]{6})+)$")
# a DSC page count near the start or the end of a PostScript document
DSC_PAGES_RE = re.compile(rb"%%Pages:[ \t]*(\d+)")
DSC_SCAN_BYTES = 64 * 1024


class ScenarioError(Exception):
    """A scenario or a control command that cannot be applied."""


def valid_name(name):
    """True for a printer or class name the server accepts: 1 to 127
    characters, none of them a control character, blank, DEL, "/" or "#"."""
    if not isinstance(name, str) or not 0 < len(name) <= MAX_NAME:
        return False
    return all(ord(c) > 32 and ord(c) != 127 and c not in "/#" for c in name)


def _extra_attributes(entry, group, where):
    """Attributes from a scenario's "attributes" object (name -> plain value
    or {"tag", "values"}), as Attribute objects in the given group."""
    out = []
    if entry is None:
        return out
    if not isinstance(entry, dict):
        raise ScenarioError("%s: attributes must be an object" % where)
    for name, value in entry.items():
        try:
            out.append(ipp.Attribute(group, name, ipp.guess_values(value)))
        except ValueError as e:
            raise ScenarioError("%s: attribute %s: %s" % (where, name, e))
    return out


extra_attributes = _extra_attributes


def _str_list(value, where):
    """A list of texts from a text or a list; None stays None; raises ScenarioError."""
    if value is None:
        return None
    if isinstance(value, str):
        value = [value]
    if not isinstance(value, list) or not all(isinstance(v, str) for v in value):
        raise ScenarioError("%s must be a list of texts" % where)
    return list(value)


str_list = _str_list


def _keywords(value, where):
    """A list of keywords from a keyword or a list of them; raises ScenarioError."""
    words = _str_list(value, where)
    if words is not None and not all(KEYWORD_RE.match(w) for w in words):
        raise ScenarioError("%s must be keywords: %r" % (where, words))
    return words


def _markers(value, where):
    """The supplies of a scenario's "markers" list, checked: each a dict with
    name, type, color, level, low and high."""
    if not isinstance(value, list):
        raise ScenarioError("%s: markers must be a list" % where)
    out = []
    for m in value:
        if not isinstance(m, dict) or not isinstance(m.get("name"), str) or not m["name"]:
            raise ScenarioError("%s: a marker needs a name: %r" % (where, m))
        marker = {"name": m["name"], "type": m.get("type", "toner"),
                  "color": m.get("color", "none"), "level": m.get("level", -2),
                  "low": m.get("low", MARKER_LOW_DEFAULT),
                  "high": m.get("high", MARKER_HIGH_DEFAULT)}
        if not isinstance(marker["type"], str) or not KEYWORD_RE.match(marker["type"]):
            raise ScenarioError("%s: marker %s: type must be a keyword" % (where, m["name"]))
        if not isinstance(marker["color"], str) or not MARKER_COLOR_RE.match(marker["color"]):
            raise ScenarioError("%s: marker %s: color must be #RRGGBB (one or more) or none"
                                % (where, m["name"]))
        if not _is_int(marker["level"]) or not \
                MARKER_LEVEL_MIN <= marker["level"] <= MARKER_LEVEL_MAX:
            raise ScenarioError("%s: marker %s: level must be -3 to 100" % (where, m["name"]))
        for key in ("low", "high"):
            if not _is_int(marker[key]) or not 0 <= marker[key] <= 100:
                raise ScenarioError("%s: marker %s: %s must be 0 to 100" % (where, m["name"], key))
        if marker["low"] > marker["high"]:
            raise ScenarioError("%s: marker %s: low must not be above high" % (where, m["name"]))
        out.append(marker)
    return out


def _is_int(value):
    """True for an integer that is not a boolean."""
    return isinstance(value, int) and not isinstance(value, bool)


def dsc_pages(data, fmt):
    """The page count a PostScript document states in its %%Pages comment
    (searched near its start and its end), or None."""
    if fmt != "application/postscript" and not data.startswith(b"%!"):
        return None
    for part in (data[:DSC_SCAN_BYTES], data[-DSC_SCAN_BYTES:]):
        m = DSC_PAGES_RE.search(part)
        if m:
            return int(m.group(1))
    return None


def read_ppd_file(path):
    """Bytes of a driver file (gzip-compressed ones decompressed), or None."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return None
    if data[:2] == b"\x1f\x8b":
        try:
            data = gzip.decompress(data)
        except (OSError, EOFError):
            return None
    return data


def synthesize_ppd(driver):
    """A small but complete driver file for a driver record without a file."""
    quote = lambda text: text.replace('"', "'")
    lines = ['*PPD-Adobe: "4.3"',
             "*% Made by the reference print server for a driver without a file.",
             '*FormatVersion: "4.3"', '*FileVersion: "1.0"', "*LanguageVersion: English",
             "*LanguageEncoding: ISOLatin1",
             '*Manufacturer: "%s"' % quote(driver["make"]),
             '*ModelName: "%s"' % quote(driver["make_model"]),
             '*ShortNickName: "%s"' % quote(driver["make_model"][:31]),
             '*NickName: "%s"' % quote(driver["make_model"]),
             '*PSVersion: "(3010.000) 0"', '*LanguageLevel: "3"', "*ColorDevice: False",
             "*DefaultColorSpace: Gray"]
    sizes = (("Letter", "US Letter", 612, 792), ("A4", "A4", 595, 842))
    for keyword in ("PageSize", "PageRegion"):
        lines += ["*OpenUI *%s: PickOne" % keyword,
                  "*OrderDependency: 10 AnySetup *%s" % keyword,
                  "*Default%s: Letter" % keyword]
        lines += ['*%s %s/%s: "<</PageSize[%d %d]>>setpagedevice"' % (keyword, n, t, w, h)
                  for n, t, w, h in sizes]
        lines.append("*CloseUI: *%s" % keyword)
    lines.append("*DefaultImageableArea: Letter")
    lines += ['*ImageableArea %s/%s: "18 18 %d %d"' % (n, t, w - 18, h - 18)
              for n, t, w, h in sizes]
    lines.append("*DefaultPaperDimension: Letter")
    lines += ['*PaperDimension %s/%s: "%d %d"' % (n, t, w, h) for n, t, w, h in sizes]
    return ("\n".join(lines) + "\n").encode("latin-1", "replace")


def ppd_nickname(data):
    """The *NickName text of a driver file's bytes, or None."""
    for line in data.split(b"\n", 400)[:400]:
        if line.startswith(b"*NickName:"):
            parts = line.split(b'"')
            if len(parts) >= 3:
                return parts[1].decode("utf-8", "replace")
    return None


class Destination:
    """A printer or a class."""

    def __init__(self, name, is_class):
        self.name = name
        self.is_class = is_class
        self.info = None
        self.location = None
        self.make_model = None
        self.state = STATE_IDLE
        self.state_message = ""
        self.state_reasons = None
        self.accepting = True
        self.ptype = TYPE_BW
        self.device_uri = None if is_class else "file:/dev/null"
        self.sheets_default = ["none", "none"]
        self.sheets_supported = list(DEFAULT_SHEETS)
        self.hold_default = "no-hold"
        self.hold_supported = list(DEFAULT_HOLD)
        self.users_allowed = None
        self.users_denied = None
        self.ppd_path = None
        self.ppd_data = None
        self.ppd_name = None
        self.members = []
        self.markers = []
        self.shared = False
        self.extra = []
        self.created = time.time()
        self.version = 0
        self.cache = None

    def touch(self):
        """Mark the destination changed (drops its cached encoding)."""
        self.version += 1
        self.cache = None

    def resource(self):
        """"/printers/NAME" or "/classes/NAME"."""
        return ("/classes/" if self.is_class else "/printers/") + self.name

    def printer_type(self):
        """printer-type with the class bit set for classes."""
        return self.ptype | TYPE_CLASS if self.is_class else self.ptype & ~TYPE_CLASS

    def ppd_bytes(self):
        """The driver file's bytes, read on first use; None when it has none."""
        if self.ppd_data is None and self.ppd_path:
            self.ppd_data = read_ppd_file(self.ppd_path)
        return self.ppd_data

    def to_json(self, with_ppd_length=True):
        """The destination for GET /_ref/state."""
        j = {"name": self.name, "info": self.info, "location": self.location,
             "make_and_model": self.make_model, "state": self.state,
             "state_message": self.state_message, "accepting": self.accepting,
             "type": self.printer_type(), "job_sheets_default": self.sheets_default,
             "job_sheets_supported": self.sheets_supported,
             "job_hold_until_default": self.hold_default,
             "job_hold_until_supported": self.hold_supported,
             "users_allowed": self.users_allowed, "users_denied": self.users_denied,
             "ppd_name": self.ppd_name, "state_reasons": self.state_reasons,
             "shared": self.shared, "markers": self.markers,
             "attributes": [ipp.attribute_to_json(a) for a in self.extra]}
        if self.is_class:
            j["members"] = list(self.members)
        else:
            j["device_uri"] = self.device_uri
        if with_ppd_length:
            data = self.ppd_bytes()
            j["ppd_length"] = None if data is None else len(data)
            j["ppd_sha256"] = None if data is None else hashlib.sha256(data).hexdigest()
        return j


class Document:
    """One document of a job: its format, size, digest and (when not too
    large) its bytes."""

    def __init__(self, data, fmt, name=None):
        self.format = fmt
        self.name = name
        self.length = len(data)
        self.sha256 = hashlib.sha256(data).hexdigest()
        self.data = data if len(data) <= KEEP_DOCUMENT_BYTES else None
        self.pages = dsc_pages(data, fmt)

    def to_json(self):
        """The document for GET /_ref/state."""
        return {"format": self.format, "name": self.name, "length": self.length,
                "sha256": self.sha256, "pages": self.pages}


class Job:
    """A print job with the job-template attributes it was given."""

    def __init__(self, job_id, printer, name, user):
        self.id = job_id
        self.printer = printer
        self.name = name
        self.user = user
        self.state = JOB_PENDING
        self.format = "application/octet-stream"
        self.k_octets = 0
        self.attrs = []
        self.documents = []
        self.complete = True
        self.created = int(time.time())
        self.processing = None
        self.completed = None
        self.pages = None            # pages of one copy, None when unknown
        self.pages_completed = None  # impressions made so far, None: from the state
        self.retained = True         # finished jobs keep their documents (Restart-Job)
        self.reasons = None          # job-state-reasons, None: from the state
        self.version = 0
        self.cache = None

    def touch(self):
        """Mark the job changed (drops its cached encoding)."""
        self.version += 1
        self.cache = None

    def attribute(self, name):
        """The first value of a stored job attribute (the text of a
        *WithLanguage value), or None."""
        for a in self.attrs:
            if a.name == name and a.values:
                tag, v = a.values[0]
                return v[1] if tag in (ipp.TAG_TEXTLANG, ipp.TAG_NAMELANG) else v
        return None

    def set_attribute(self, name, tag, value):
        """Store a job attribute with one value, replacing one of that name."""
        self.attrs = [a for a in self.attrs if a.name != name]
        self.attrs.append(ipp.Attribute(ipp.TAG_JOB, name, [(tag, value)]))

    def document_pages(self):
        """Pages of one copy: the scenario's count, else the sum of the
        documents' own counts when every document states one, else None."""
        if self.pages is not None:
            return self.pages
        counts = [d.pages for d in self.documents]
        if not counts or None in counts:
            return None
        return sum(counts)

    def to_json(self):
        """The job for GET /_ref/state."""
        return {"id": self.id, "printer": self.printer, "name": self.name, "user": self.user,
                "state": self.state, "format": self.format, "k_octets": self.k_octets,
                "complete": self.complete, "created": self.created,
                "processing": self.processing, "completed": self.completed,
                "pages": self.pages, "pages_completed": self.pages_completed,
                "retained": self.retained, "state_reasons": self.reasons,
                "attributes": [ipp.attribute_to_json(a) for a in self.attrs],
                "documents": [d.to_json() for d in self.documents]}


class State:
    """Everything the server knows; guard every use with `lock`."""

    def __init__(self):
        self.lock = threading.RLock()
        self.dests = {}
        self.jobs = {}
        self.next_job_id = 1
        self.devices = []
        self.drivers = []
        self.default = None
        self.users = {}
        self.operators = ["root"]
        self.auth_rules = {}
        self.realm = "Calvero"
        self.config = None
        # RFC 2817 section 3.3: after the handshake of an in-place upgrade
        # the server answers the OPTIONS request over TLS; False keeps quiet
        # (a lenient server)
        self.upgrade_answer = True
        # path prefixes that plain requests may not use (426), like
        # administration that requires encryption
        self.require_tls = []
        self.started = int(time.time())  # whole seconds, as the job times are
        self.restarts = []
        self.base_dir = "."
        self.everywhere = None  # the IPP Everywhere printer (refeverywhere.py), when on

    # ------------------------------------------------------------ times
    def up_time(self, t=None):
        """Seconds since the server started, as printer-up-time counts them
        (1 in its first second); t (a UNIX time, default now) gives the
        moment's value on that clock, 0 or less before the start."""
        if t is None:
            t = time.time()
        return int(math.floor(t)) - self.started + 1

    # --------------------------------------------------------- lookups
    def find(self, name):
        """The printer or class called name (letter case ignored), or None."""
        if not isinstance(name, str):
            return None
        return self.dests.get(name.lower())

    def printers(self, classes=False):
        """Printers (or classes) sorted by name, letter case ignored."""
        items = [d for d in self.dests.values() if d.is_class == classes]
        items.sort(key=lambda d: d.name.lower())
        return items

    def printer_at(self, path):
        """The IPP Everywhere printer when path is its resource, else None."""
        if self.everywhere is not None and self.everywhere.serves(path):
            return self.everywhere
        return None

    def enable_everywhere(self, entry=True):
        """Turn on the IPP Everywhere printer (or change it) with the
        scenario's "everywhere" value; false turns it off."""
        if entry is False or entry is None:
            self.everywhere = None
            return
        import refeverywhere
        if self.everywhere is None:
            self.everywhere = refeverywhere.EverywherePrinter()
        self.everywhere.apply(entry)

    def driver(self, ppd_name):
        """The driver record called ppd_name, or None."""
        for d in self.drivers:
            if d["ppd_name"] == ppd_name:
                return d
        return None

    def add_job(self, job):
        """Store a new job; returns it."""
        self.jobs[job.id] = job
        self.next_job_id = max(self.next_job_id, job.id + 1)
        return job

    # --------------------------------------------------------- scenario
    def path(self, relative):
        """A path of the scenario, made absolute against its folder."""
        return relative if os.path.isabs(relative) else os.path.join(self.base_dir, relative)

    def apply_destination(self, entry, is_class):
        """Create or update a printer or class from a scenario object."""
        where = "class" if is_class else "printer"
        if not isinstance(entry, dict) or not valid_name(entry.get("name")):
            raise ScenarioError("%s needs a valid name: %r" % (where, entry))
        d = self.find(entry["name"])
        if d is not None and d.is_class != is_class:
            raise ScenarioError("%s %s is already a %s" % (where, entry["name"],
                                                           "class" if d.is_class else "printer"))
        if d is None:
            d = Destination(entry["name"], is_class)
            self.dests[d.name.lower()] = d
        for key, attr in (("info", "info"), ("location", "location"),
                          ("make_and_model", "make_model"), ("state_message", "state_message"),
                          ("device_uri", "device_uri"), ("ppd_name", "ppd_name"),
                          ("job_hold_until_default", "hold_default")):
            if key in entry:
                if entry[key] is not None and not isinstance(entry[key], str):
                    raise ScenarioError("%s %s: %s must be a text" % (where, d.name, key))
                setattr(d, attr, entry[key])
        if "state" in entry:
            if entry["state"] not in (3, 4, 5):
                raise ScenarioError("%s %s: state must be 3, 4 or 5" % (where, d.name))
            d.state = entry["state"]
        if "accepting" in entry:
            d.accepting = bool(entry["accepting"])
        if "shared" in entry:
            if not isinstance(entry["shared"], bool):
                raise ScenarioError("%s %s: shared must be true or false" % (where, d.name))
            d.shared = entry["shared"]
        if "markers" in entry:
            d.markers = _markers(entry["markers"], "%s %s" % (where, d.name))
        if "type" in entry:
            if not isinstance(entry["type"], int):
                raise ScenarioError("%s %s: type must be an integer" % (where, d.name))
            d.ptype = entry["type"]
        if "state_reasons" in entry:
            d.state_reasons = _keywords(entry["state_reasons"], "%s %s: state_reasons"
                                        % (where, d.name))
        if "job_sheets_default" in entry:
            sheets = _str_list(entry["job_sheets_default"], "job_sheets_default")
            d.sheets_default = (sheets + ["none"])[:2] if len(sheets) == 1 else sheets[:2]
        for key, attr in (("job_sheets_supported", "sheets_supported"),
                          ("job_hold_until_supported", "hold_supported"),
                          ("users_allowed", "users_allowed"), ("users_denied", "users_denied")):
            if key in entry:
                setattr(d, attr, _str_list(entry[key], key))
        if "members" in entry:
            d.members = _str_list(entry["members"], "members") or []
        if "ppd" in entry:
            d.ppd_path = self.path(entry["ppd"]) if entry["ppd"] else None
            d.ppd_data = None
            if d.ppd_path and d.ppd_bytes() is None:
                raise ScenarioError("%s %s: cannot read %s" % (where, d.name, d.ppd_path))
        if "attributes" in entry:
            d.extra = _extra_attributes(entry["attributes"], ipp.TAG_PRINTER, d.name)
        if is_class:
            for m in d.members:
                member = self.find(m)
                if member is None or member.is_class:
                    raise ScenarioError("class %s: member %s is not a printer" % (d.name, m))
        d.touch()
        return d

    def apply_job(self, entry):
        """Create or update a job from a scenario object."""
        if not isinstance(entry, dict):
            raise ScenarioError("job must be an object")
        job_id = entry.get("id", self.next_job_id)
        if not isinstance(job_id, int) or job_id <= 0:
            raise ScenarioError("job id must be a positive integer: %r" % (job_id,))
        job = self.jobs.get(job_id)
        if job is None:
            printer = entry.get("printer")
            if self.find(printer) is None:
                raise ScenarioError("job %d: unknown printer %r" % (job_id, printer))
            job = self.add_job(Job(job_id, self.find(printer).name,
                                   entry.get("name", "Untitled"), entry.get("user", "anonymous")))
        if "printer" in entry:
            if self.find(entry["printer"]) is None:
                raise ScenarioError("job %d: unknown printer %r" % (job_id, entry["printer"]))
            job.printer = self.find(entry["printer"]).name
        for key in ("name", "user", "format"):
            if key in entry:
                if not isinstance(entry[key], str):
                    raise ScenarioError("job %d: %s must be a text" % (job_id, key))
                setattr(job, key, entry[key])
        if "state" in entry:
            if entry["state"] not in range(3, 10):
                raise ScenarioError("job %d: state must be 3 to 9" % job_id)
            job.state = entry["state"]
        if "k_octets" in entry:
            job.k_octets = int(entry["k_octets"])
        if "attributes" in entry:
            job.attrs = _extra_attributes(entry["attributes"], ipp.TAG_JOB, "job %d" % job_id)
        for key in ("pages", "pages_completed"):
            if key in entry:
                if entry[key] is not None and (not _is_int(entry[key]) or entry[key] < 0):
                    raise ScenarioError("job %d: %s must be a number of 0 or more" % (job_id, key))
                setattr(job, key, entry[key])
        if "retained" in entry:
            if not isinstance(entry["retained"], bool):
                raise ScenarioError("job %d: retained must be true or false" % job_id)
            job.retained = entry["retained"]
        if "state_reasons" in entry:
            job.reasons = _keywords(entry["state_reasons"], "job %d: state_reasons" % job_id)
        self._apply_job_times(job, entry)
        job.touch()
        return job

    def _apply_job_times(self, job, entry):
        """Set a job's creation, processing and completion times from the
        scenario's created_ago, processing_ago and completed_ago (seconds
        before now); those not given follow from the job's state."""
        now = int(time.time())
        given = {}
        for key in ("created", "processing", "completed"):
            ago = entry.get(key + "_ago")
            if ago is None:
                continue
            if not isinstance(ago, (int, float)) or isinstance(ago, bool) or ago < 0:
                raise ScenarioError("job %d: %s_ago must be a number of seconds of 0 or more"
                                    % (job.id, key))
            given[key] = now - int(ago)
        if "created" in given:
            job.created = given["created"]
        if "processing" in given:
            job.processing = given["processing"]
        elif job.state in PROCESSED_JOB_STATES and job.processing is None:
            job.processing = job.created
        if "completed" in given:
            job.completed = given["completed"]
        elif job.state in FINISHED_JOB_STATES and job.completed is None:
            job.completed = job.processing if job.processing is not None else job.created
        if job.processing is not None and job.processing < job.created or \
                job.completed is not None and job.completed < (job.processing or job.created):
            raise ScenarioError("job %d: created, processing and completed must come in "
                                "that order" % job.id)

    def apply_device(self, entry):
        """Check and normalise one device of a scenario."""
        if not isinstance(entry, dict) or not all(isinstance(entry.get(k), str)
                                                 for k in ("class", "info", "uri")):
            raise ScenarioError("device needs class, info and uri texts: %r" % (entry,))
        return {"class": entry["class"], "info": entry["info"], "uri": entry["uri"],
                "make_and_model": entry.get("make_and_model", "Unknown")}

    def apply_driver(self, entry):
        """Check and normalise one driver of a scenario."""
        keys = ("ppd_name", "ppd_make", "ppd_make_and_model")
        if not isinstance(entry, dict) or not all(isinstance(entry.get(k), str) for k in keys):
            raise ScenarioError("driver needs ppd_name, ppd_make and ppd_make_and_model: %r"
                                % (entry,))
        d = {"ppd_name": entry["ppd_name"], "make": entry["ppd_make"],
             "make_model": entry["ppd_make_and_model"],
             "language": entry.get("ppd_natural_language", "en"),
             "file": self.path(entry["file"]) if entry.get("file") else None}
        return d

    def apply_users(self, users):
        """Merge user names and passwords."""
        if not isinstance(users, dict) or not all(isinstance(k, str) and isinstance(v, str)
                                                  for k, v in users.items()):
            raise ScenarioError("users must map names to passwords")
        self.users.update(users)

    def apply_auth(self, rules):
        """Merge authentication rules: path prefix -> "none", "basic",
        "digest", "local", or {"type": ..., "users": [...]}."""
        if not isinstance(rules, dict):
            raise ScenarioError("auth must map path prefixes to types")
        for prefix, rule in rules.items():
            if isinstance(rule, str):
                rule = {"type": rule}
            if not isinstance(rule, dict) or rule.get("type") not in ("none", "basic", "digest",
                                                                       "local"):
                raise ScenarioError("auth %s: type must be none, basic, digest or local" % prefix)
            self.auth_rules[prefix] = {"type": rule["type"],
                                       "users": _str_list(rule.get("users"), "auth users")}

    def set_default(self, name):
        """Make name the default destination (None: no default)."""
        if name is not None and self.find(name) is None:
            raise ScenarioError("default %r is not a printer or class" % (name,))
        self.default = self.find(name).name if name is not None else None

    def apply(self, entry):
        """Apply a scenario object or the "set" of a control command."""
        if not isinstance(entry, dict):
            raise ScenarioError("scenario must be a JSON object")
        if "realm" in entry:
            self.realm = str(entry["realm"])
        if "users" in entry:
            self.apply_users(entry["users"])
        if "operators" in entry:
            self.operators = _str_list(entry["operators"], "operators") or []
        if "auth" in entry:
            self.apply_auth(entry["auth"])
        if "devices" in entry:
            self.devices = [self.apply_device(d) for d in entry["devices"]]
        if "drivers" in entry:
            self.drivers = [self.apply_driver(d) for d in entry["drivers"]]
        for p in entry.get("printers", []):
            self.apply_destination(p, False)
        for c in entry.get("classes", []):
            self.apply_destination(c, True)
        for j in entry.get("jobs", []):
            self.apply_job(j)
        if "default" in entry:
            self.set_default(entry["default"])
        if "everywhere" in entry:
            self.enable_everywhere(entry["everywhere"])
        if "config" in entry:
            self.config = None if entry["config"] is None else entry["config"].encode("utf-8")
        if "upgrade_answer" in entry:
            if not isinstance(entry["upgrade_answer"], bool):
                raise ScenarioError("upgrade_answer must be true or false")
            self.upgrade_answer = entry["upgrade_answer"]
        if "require_tls" in entry:
            prefixes = _str_list(entry["require_tls"], "require_tls") or []
            if not all(p.startswith("/") for p in prefixes):
                raise ScenarioError("require_tls takes path prefixes starting with /")
            self.require_tls = prefixes
        if "config_file" in entry:
            try:
                with open(self.path(entry["config_file"]), "rb") as f:
                    self.config = f.read()
            except OSError as e:
                raise ScenarioError("config_file: %s" % e)
        remove = entry.get("remove", {})
        for name in remove.get("printers", []) + remove.get("classes", []):
            self.delete_destination(name)
        for job_id in remove.get("jobs", []):
            self.jobs.pop(job_id, None)

    def load(self, path):
        """Load a scenario file."""
        try:
            with open(path, "r", encoding="utf-8") as f:
                entry = json.load(f)
        except (OSError, ValueError) as e:
            raise ScenarioError("%s: %s" % (path, e))
        self.base_dir = os.path.dirname(os.path.abspath(path))
        self.apply(entry)

    # --------------------------------------------------------- changes
    def delete_destination(self, name):
        """Remove a printer or class, its membership in classes and the
        default mark; its active jobs are cancelled.  False when absent."""
        d = self.find(name)
        if d is None:
            return False
        del self.dests[d.name.lower()]
        for c in self.dests.values():
            if c.is_class and any(m.lower() == d.name.lower() for m in c.members):
                c.members = [m for m in c.members if m.lower() != d.name.lower()]
                c.touch()
        if self.default and self.default.lower() == d.name.lower():
            self.default = None
        now = int(time.time())
        for job in self.jobs.values():
            if job.printer.lower() == d.name.lower() and job.state in ACTIVE_JOB_STATES:
                job.state = JOB_CANCELLED
                job.completed = now
                job.reasons = ["job-canceled-by-operator"]
                job.touch()
        return True

    # ------------------------------------------------------- synthetic
    def generate_printers(self, count):
        """Add count synthetic printers gen00001... in varied states."""
        makes = [d["make_model"] for d in self.drivers] or ["Generic PostScript Printer"]
        for i in range(1, count + 1):
            d = Destination("gen%05d" % i, False)
            d.info = "Generated printer %d" % i
            d.location = "Floor %d, room %d" % (i % 12, i % 100)
            d.make_model = makes[i % len(makes)]
            d.state = (STATE_IDLE, STATE_IDLE, STATE_PROCESSING, STATE_STOPPED)[i % 4]
            d.state_message = "Paper jam" if d.state == STATE_STOPPED else ""
            d.accepting = i % 7 != 0
            d.ptype = (TYPE_BW, TYPE_COLOR | TYPE_DUPLEX, TYPE_BW | TYPE_REMOTE)[i % 3]
            d.device_uri = "socket://10.1.%d.%d:9100" % (i // 250 % 250, i % 250)
            self.dests[d.name.lower()] = d

    def generate_jobs(self, count):
        """Add count synthetic jobs spread over the printers and users."""
        names = [d.name for d in self.printers()] or [None]
        if names == [None]:
            raise ScenarioError("--generate-jobs needs at least one printer")
        formats = ["application/postscript", "image/png", "application/vnd.hp-hpgl",
                   "text/plain"]
        states = [JOB_PENDING, JOB_PENDING, JOB_PROCESSING, JOB_HELD, JOB_COMPLETED,
                  JOB_CANCELLED]
        first = self.next_job_id
        for i in range(count):
            job = Job(first + i, names[i % len(names)], "document-%d" % (first + i),
                      "user%02d" % (i % 40))
            job.format = formats[i % len(formats)]
            job.state = states[i % len(states)]
            job.k_octets = 1 + (i * 37) % 5000
            job.pages = 1 + i % 30
            if job.state in PROCESSED_JOB_STATES:
                job.processing = job.created
            if job.state in FINISHED_JOB_STATES:
                job.completed = job.created
            self.add_job(job)

    # ------------------------------------------------------------ views
    def to_json(self):
        """The whole state for GET /_ref/state."""
        return {"printers": [d.to_json() for d in self.printers()],
                "classes": [d.to_json() for d in self.printers(True)],
                "jobs": [self.jobs[k].to_json() for k in sorted(self.jobs)],
                "default": self.default,
                "devices": self.devices,
                "drivers": [{"ppd_name": d["ppd_name"], "ppd_make": d["make"],
                             "ppd_make_and_model": d["make_model"],
                             "ppd_natural_language": d["language"], "file": d["file"]}
                            for d in self.drivers],
                "users": sorted(self.users),
                "auth": self.auth_rules,
                "config": None if self.config is None else self.config.decode("utf-8", "replace"),
                "upgrade_answer": self.upgrade_answer,
                "require_tls": self.require_tls,
                "restarts": self.restarts,
                "everywhere": None if self.everywhere is None else self.everywhere.to_json()}
