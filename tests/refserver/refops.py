"""IPP operations of the reference print server: each handler reads a decoded
request and the server state and fills a Reply.  handle() is the only entry
point; it always returns a Reply (errors become IPP status codes with a
status-message) and never lets an error escape."""

import gc
import gzip
import time
import urllib.parse

import ippcodec as ipp
import refstate as rs

OK = 0x0000
OK_IGNORED = 0x0001
BAD_REQUEST = 0x0400
FORBIDDEN = 0x0401
NOT_AUTHORIZED = 0x0403
NOT_POSSIBLE = 0x0404
NOT_FOUND = 0x0406
DOCUMENT_FORMAT = 0x040A
ATTRIBUTES = 0x040B
CHARSET = 0x040D
COMPRESSION = 0x040F
COMPRESSION_ERROR = 0x0410
INTERNAL_ERROR = 0x0500
OPERATION_NOT_SUPPORTED = 0x0501
VERSION_NOT_SUPPORTED = 0x0503
NOT_ACCEPTING = 0x0506

ADMIN_OPERATIONS = frozenset((0x4003, 0x4004, 0x4006, 0x4007, 0x4008, 0x4009, 0x400A))
TEXT_TAGS = (ipp.TAG_TEXT, ipp.TAG_TEXTLANG)
NAME_TAGS = (ipp.TAG_NAME, ipp.TAG_NAMELANG)
KEYWORD_OR_NAME = (ipp.TAG_KEYWORD, ipp.TAG_NAME, ipp.TAG_NAMELANG)
KNOWN_SCHEMES = frozenset(("ipp", "ipps", "http", "https", "socket", "lpd", "smb", "serial",
                           "parallel", "usb", "file"))
DOCUMENT_FORMATS = ["application/octet-stream", "application/postscript", "application/pdf",
                    "application/vnd.hp-hpgl", "image/png", "image/jpeg", "image/gif",
                    "text/plain"]
# Operation attributes that describe the request, not the job.
REQUEST_ATTRIBUTES = frozenset((
    "attributes-charset", "attributes-natural-language", "printer-uri", "job-uri", "job-id",
    "requesting-user-name", "job-name", "document-format", "document-name", "compression",
    "last-document", "ipp-attribute-fidelity", "document-natural-language"))
# Job-template attributes checked for their value tags: name -> (tags, check).
JOB_TEMPLATE = {
    "copies": ((ipp.TAG_INTEGER,), lambda v: 1 <= v <= 9999),
    "number-up": ((ipp.TAG_INTEGER,), lambda v: v in (1, 2, 4, 6, 9, 16)),
    "job-priority": ((ipp.TAG_INTEGER,), lambda v: 1 <= v <= 100),
    "sides": ((ipp.TAG_KEYWORD,),
              lambda v: v in ("one-sided", "two-sided-long-edge", "two-sided-short-edge")),
    "orientation-requested": ((ipp.TAG_ENUM,), lambda v: 3 <= v <= 6),
    "print-quality": ((ipp.TAG_ENUM,), lambda v: 3 <= v <= 5),
    "finishings": ((ipp.TAG_ENUM,), lambda v: v >= 3),
    "page-ranges": ((ipp.TAG_RANGE,), lambda v: 1 <= v[0] <= v[1]),
    "printer-resolution": ((ipp.TAG_RESOLUTION,), lambda v: v[0] > 0 and v[1] > 0),
    "job-sheets": (KEYWORD_OR_NAME, None),
    "job-hold-until": (KEYWORD_OR_NAME, None),
    "media": (KEYWORD_OR_NAME, None),
    "multiple-document-handling": ((ipp.TAG_KEYWORD,), None),
}
JOB_STATE_REASONS = {3: "none", 4: "job-hold-until-specified", 5: "job-printing",
                     6: "job-stopped", 7: "job-canceled-by-user", 8: "aborted-by-system",
                     9: "job-completed-successfully"}
WHICH_JOBS = {"completed": (7, 8, 9), "not-completed": (3, 4, 5, 6),
              "all": (3, 4, 5, 6, 7, 8, 9)}
# The printer's supplies (PWG 5100.13): attribute, value tag, marker key.
MARKER_ATTRIBUTES = (("marker-names", ipp.TAG_NAME, "name"),
                     ("marker-colors", ipp.TAG_NAME, "color"),
                     ("marker-types", ipp.TAG_KEYWORD, "type"),
                     ("marker-levels", ipp.TAG_INTEGER, "level"),
                     ("marker-low-levels", ipp.TAG_INTEGER, "low"),
                     ("marker-high-levels", ipp.TAG_INTEGER, "high"))
# a job's sizes in impressions and sheets (RFC 8011 5.3.17, 5.3.18), in
# the order _job_counts gives them
COUNT_ATTRIBUTES = ("job-impressions", "job-media-sheets", "job-impressions-completed",
                    "job-media-sheets-completed")
# job-hold-until value of a Hold-Job that names none (RFC 8011 4.3.5)
HOLD_INDEFINITE = "indefinite"
AUTH_KEYWORDS = {"none": "none", "basic": "basic", "digest": "digest", "local": "certificate"}


class Context:
    """What a handler may know about the HTTP request: the authority the
    client addressed (for URIs), the authenticated user, the resource and
    the server's settings."""

    def __init__(self, state, host, resource, auth_user=None, auth_type=None, tls_mode="off"):
        self.state = state
        self.host = host
        self.resource = resource
        self.auth_user = auth_user
        self.auth_type = auth_type or (lambda path: "none")
        self.tls_mode = tls_mode


class Reply:
    """An IPP response under construction.  Large listings add their groups
    as already encoded bytes."""

    def __init__(self, request_id, language="en"):
        self.status = OK
        self.message = None
        self.version = (1, 1)
        self.request_id = request_id
        self.language = language
        self.op_attrs = []
        self.groups = []

    def fail(self, status, message):
        """Set an error status and its status-message; returns self."""
        self.status = status
        self.message = message
        return self

    def add(self, group, name, tag, values):
        """Add an attribute to the last group of that tag (a new one when the
        last group is another)."""
        if not isinstance(values, (list, tuple)):
            values = [values]
        attr = ipp.Attribute(group, name, [(tag, v) for v in values])
        if group == ipp.TAG_OPERATION:
            self.op_attrs.append(attr)
            return
        if not self.groups or self.groups[-1][0] != group or isinstance(self.groups[-1][1], bytes):
            self.groups.append((group, []))
        self.groups[-1][1].append(attr)

    def add_encoded_group(self, group, data):
        """Add a group whose attributes are encoded already."""
        self.groups.append((group, data))

    def encode(self):
        """The response message as bytes."""
        out = [ipp.encode_header(self.version, self.status, self.request_id), b"\x01"]
        head = [ipp.Attribute(1, "attributes-charset", [(ipp.TAG_CHARSET, "utf-8")]),
                ipp.Attribute(1, "attributes-natural-language",
                              [(ipp.TAG_LANGUAGE, self.language)]),
                ipp.Attribute(1, "status-message",
                              [(ipp.TAG_TEXT, self.message or ipp.status_name(self.status))])]
        for a in head + self.op_attrs:
            out.append(ipp.encode_attribute(a))
        for tag, payload in self.groups:
            out.append(bytes((tag,)))
            if isinstance(payload, bytes):
                out.append(payload)
            else:
                out.extend(ipp.encode_attribute(a) for a in payload)
        out.append(b"\x03")
        return b"".join(out)


class _Refuse(Exception):
    """Ends a handler with an IPP error; caught in handle()."""

    def __init__(self, status, message, unsupported=None):
        super().__init__(message)
        self.status = status
        self.message = message
        self.unsupported = unsupported or []


# ------------------------------------------------------------- request help

def _attr(req, name, tags, group=ipp.TAG_OPERATION, required=False):
    """The attribute called name in group, checked for its value tags; None
    when absent and not required."""
    a = req.find(name, group)
    if a is None:
        if required:
            raise _Refuse(BAD_REQUEST, "Missing required attribute \"%s\"" % name)
        return None
    if any(t not in tags for t, _ in a.values):
        raise _Refuse(BAD_REQUEST, "Attribute \"%s\" has the wrong value tag %s"
                      % (name, ipp.tag_name(a.tag)))
    return a


def _value(req, name, tags, default=None, group=ipp.TAG_OPERATION, required=False):
    """First value of an attribute (its text for the *WithLanguage tags)."""
    a = _attr(req, name, tags, group, required)
    if a is None:
        return default
    tag, v = a.values[0]
    return v[1] if tag in (ipp.TAG_TEXTLANG, ipp.TAG_NAMELANG) else v


def _requested(req):
    """The set of requested attribute names, or None for all of them."""
    a = _attr(req, "requested-attributes", (ipp.TAG_KEYWORD, ipp.TAG_NAME))
    if a is None:
        return None
    names = set(a.plain())
    if names & {"all", "printer-description", "job-template", "job-description"}:
        return None
    return names


def _uri_path(uri):
    """The percent-decoded path of an IPP URI, or None when it is not one."""
    try:
        parts = urllib.parse.urlsplit(uri)
    except ValueError:
        return None
    if not parts.scheme or not parts.netloc:
        return None
    return urllib.parse.unquote(parts.path or "/")


def _name_from_path(path, kinds=("printers", "classes")):
    """(kind, name) of "/printers/NAME" or "/classes/NAME", else None."""
    if path is None:
        return None
    parts = path.split("/")
    if len(parts) != 3 or parts[0] != "" or parts[1] not in kinds or not parts[2]:
        return None
    return parts[1], parts[2]


def _target(ctx, req, required=True):
    """The destination named by printer-uri; refuses when it is missing."""
    uri = _value(req, "printer-uri", (ipp.TAG_URI,), required=required)
    if uri is None:
        return None
    found = _name_from_path(_uri_path(uri))
    d = ctx.state.find(found[1]) if found else None
    if d is None:
        raise _Refuse(NOT_FOUND, "The printer or class \"%s\" was not found" % uri)
    return d


def _user(ctx, req):
    """The requesting user: requesting-user-name, else the authenticated
    user, else "anonymous"."""
    return _value(req, "requesting-user-name", NAME_TAGS) or ctx.auth_user or "anonymous"


def _unquote_name(uri, kind):
    """The name of a printers or classes URI of that kind; refuses a bad URI or name."""
    found = _name_from_path(_uri_path(uri), (kind,))
    if found is None:
        raise _Refuse(BAD_REQUEST, "Bad %s URI \"%s\"" % (kind[:-1], uri))
    if not rs.valid_name(found[1]):
        raise _Refuse(BAD_REQUEST, "Bad name \"%s\"" % found[1])
    return found[1]


# --------------------------------------------------------- attribute lists

class _Builder:
    """Encodes the attributes of one group as they are added, keeping only
    wanted names."""

    def __init__(self, group, want):
        self.group = group
        self.want = want
        self.parts = []
        self.names = set()

    def add(self, name, tag, values):
        """Encode and keep an attribute unless it was not asked for."""
        if self.want is not None and name not in self.want:
            return
        if not isinstance(values, (list, tuple)):
            values = (values,)
        if values:
            self.parts.append(ipp.encode_simple(tag, name, values))
            self.names.add(name)

    def wants(self, name):
        """True when an attribute of that name would be kept."""
        return self.want is None or name in self.want

    def add_attr(self, attr):
        """Keep a stored attribute unless asked otherwise or already there."""
        if attr.name in self.names or (self.want is not None and attr.name not in self.want):
            return
        self.parts.append(ipp.encode_attribute(attr))
        self.names.add(attr.name)

    def encoded(self):
        """The group's attributes as bytes."""
        return b"".join(self.parts)


def _dest_uri(ctx, d):
    """The destination's URI on the host the client addressed."""
    return "ipp://%s%s" % (ctx.host, urllib.parse.quote(d.resource()))


def _dest_group(ctx, d, want, queued):
    """The encoded printer group of a printer or class."""
    b = _Builder(ipp.TAG_PRINTER, want)
    security = "tls" if ctx.tls_mode == "require" else "none"
    b.add("printer-uri-supported", ipp.TAG_URI, _dest_uri(ctx, d))
    b.add("uri-authentication-supported", ipp.TAG_KEYWORD,
          AUTH_KEYWORDS.get(ctx.auth_type(d.resource()), "none"))
    b.add("uri-security-supported", ipp.TAG_KEYWORD, security)
    b.add("printer-name", ipp.TAG_NAME, d.name)
    if d.location is not None:
        b.add("printer-location", ipp.TAG_TEXT, d.location)
    if d.info is not None:
        b.add("printer-info", ipp.TAG_TEXT, d.info)
    if d.make_model is not None:
        b.add("printer-make-and-model", ipp.TAG_TEXT, d.make_model)
    b.add("printer-more-info", ipp.TAG_URI, "http://%s%s" % (ctx.host, d.resource()))
    b.add("printer-state", ipp.TAG_ENUM, d.state)
    b.add("printer-state-message", ipp.TAG_TEXT, d.state_message or "")
    reasons = d.state_reasons or (["paused"] if d.state == rs.STATE_STOPPED else ["none"])
    b.add("printer-state-reasons", ipp.TAG_KEYWORD, reasons)
    b.add("printer-is-accepting-jobs", ipp.TAG_BOOLEAN, d.accepting)
    b.add("printer-is-shared", ipp.TAG_BOOLEAN, d.shared)
    b.add("printer-type", ipp.TAG_ENUM, d.printer_type())
    if d.is_class:
        b.add("member-names", ipp.TAG_NAME, list(d.members))
        b.add("member-uris", ipp.TAG_URI, ["ipp://%s/printers/%s" % (ctx.host,
                                                                     urllib.parse.quote(m))
                                           for m in d.members])
    elif d.device_uri is not None:
        b.add("device-uri", ipp.TAG_URI, d.device_uri)
    if d.ppd_name:
        b.add("ppd-name", ipp.TAG_NAME, d.ppd_name)
    if d.markers:
        for name, tag, key in MARKER_ATTRIBUTES:
            b.add(name, tag, [m[key] for m in d.markers])
    b.add("job-sheets-default", ipp.TAG_NAME, d.sheets_default)
    b.add("job-sheets-supported", ipp.TAG_NAME, d.sheets_supported)
    b.add("job-hold-until-default", ipp.TAG_KEYWORD, d.hold_default)
    b.add("job-hold-until-supported", ipp.TAG_KEYWORD, d.hold_supported)
    if d.users_allowed is not None:
        b.add("requesting-user-name-allowed", ipp.TAG_NAME, d.users_allowed or ["none"])
    if d.users_denied is not None:
        b.add("requesting-user-name-denied", ipp.TAG_NAME, d.users_denied or ["none"])
    b.add("queued-job-count", ipp.TAG_INTEGER, queued)
    b.add("charset-configured", ipp.TAG_CHARSET, "utf-8")
    b.add("charset-supported", ipp.TAG_CHARSET, ["us-ascii", "utf-8"])
    b.add("natural-language-configured", ipp.TAG_LANGUAGE, "en")
    b.add("generated-natural-language-supported", ipp.TAG_LANGUAGE, "en")
    b.add("document-format-default", ipp.TAG_MIMETYPE, "application/octet-stream")
    b.add("document-format-supported", ipp.TAG_MIMETYPE, DOCUMENT_FORMATS)
    b.add("ipp-versions-supported", ipp.TAG_KEYWORD, ["1.0", "1.1"])
    b.add("operations-supported", ipp.TAG_ENUM, sorted(HANDLERS))
    b.add("which-jobs-supported", ipp.TAG_KEYWORD, list(WHICH_JOBS))
    b.add("pdl-override-supported", ipp.TAG_KEYWORD, "not-attempted")
    for a in d.extra:
        b.add_attr(a)
    return b.encoded()


def _clock_attributes(ctx, want, up_name, current_name=None):
    """The encoded attributes that change every second: the printer's
    up-time (RFC 8011's clock of the time-at-* attributes) under up_name and,
    with current_name, the current date and time; only those wanted."""
    b = _Builder(None, want)
    now = time.time()
    b.add(up_name, ipp.TAG_INTEGER, ctx.state.up_time(now))
    if current_name is not None:
        b.add(current_name, ipp.TAG_DATE, ipp.date_from_time(now))
    return b.encoded()


def _printer_clock(ctx, want):
    """printer-up-time and printer-current-time, encoded, when wanted."""
    return _clock_attributes(ctx, want, "printer-up-time", "printer-current-time")


def _dest_group_cached(ctx, d, want_key, want, queued):
    """_dest_group, reused while the destination and the request's shape stay the same."""
    key = (ctx.host, d.version, want_key, queued, ctx.auth_type(d.resource()))
    if d.cache is not None and d.cache[0] == key:
        return d.cache[1]
    data = _dest_group(ctx, d, want, queued)
    d.cache = (key, data)
    return data


def _want_key(want):
    """A hashable form of a requested-attributes set."""
    return None if want is None else tuple(sorted(want))


def _queued_counts(state):
    """Number of active jobs per destination (lower-case name)."""
    counts = {}
    for job in state.jobs.values():
        if job.state in rs.ACTIVE_JOB_STATES:
            key = job.printer.lower()
            counts[key] = counts.get(key, 0) + 1
    return counts


def _job_printer_uri(ctx, job):
    """job-printer-uri of a job (printers or classes path)."""
    d = ctx.state.find(job.printer)
    kind = "classes" if d is not None and d.is_class else "printers"
    return "ipp://%s/%s/%s" % (ctx.host, kind, urllib.parse.quote(job.printer))


def _time_values(ctx, b, event, t):
    """Add time-at-EVENT (printer-up-time seconds) and date-time-at-EVENT
    (dateTime) for a UNIX time, or no-value for both when it has not
    happened."""
    up_name, date_name = "time-at-" + event, "date-time-at-" + event
    if t is None:
        b.add(up_name, ipp.TAG_NOVALUE, b"")
        b.add(date_name, ipp.TAG_NOVALUE, b"")
        return
    b.add(up_name, ipp.TAG_INTEGER, ctx.state.up_time(t))
    if b.wants(date_name):
        b.add(date_name, ipp.TAG_DATE, ipp.date_from_time(t))


def _ceil_div(a, b):
    """a / b rounded up, for counts."""
    return -(-a // b)


def _job_counts(job):
    """(impressions, media sheets, impressions completed, sheets completed)
    of a job; the first two are None when its pages are unknown, all four
    for a completed job of unknown pages.
    Impressions count one copy and sheets all copies (RFC 8011 5.3.17); the
    completed counts are what has been made, every copy included."""
    copies = job.attribute("copies")
    copies = copies if isinstance(copies, int) and copies > 0 else 1
    number_up = job.attribute("number-up")
    number_up = number_up if isinstance(number_up, int) and number_up > 0 else 1
    per_sheet = 1 if job.attribute("sides") in (None, "one-sided") else 2
    pages = job.document_pages()
    impressions = None if pages is None else _ceil_div(pages, number_up)
    sheets = None if impressions is None else _ceil_div(impressions, per_sheet) * copies
    done = job.pages_completed
    if done is None and job.state == rs.JOB_COMPLETED:
        if impressions is None:
            return None, None, None, None
        return impressions, sheets, impressions * copies, sheets
    if done is None:
        done = 0
    return impressions, sheets, done, _ceil_div(done, per_sheet)


def _job_reasons(job):
    """job-state-reasons of a job: its own, else what its state implies."""
    if job.reasons:
        return job.reasons
    if job.state == rs.JOB_PENDING and not job.complete:
        return ["job-incoming"]
    return [JOB_STATE_REASONS.get(job.state, "none")]


def _job_group(ctx, job, want):
    """The encoded job group of a job."""
    b = _Builder(ipp.TAG_JOB, want)
    b.add("job-id", ipp.TAG_INTEGER, job.id)
    b.add("job-uri", ipp.TAG_URI, "ipp://%s/jobs/%d" % (ctx.host, job.id))
    b.add("job-printer-uri", ipp.TAG_URI, _job_printer_uri(ctx, job))
    b.add("job-name", ipp.TAG_NAME, job.name)
    b.add("job-originating-user-name", ipp.TAG_NAME, job.user)
    b.add("job-state", ipp.TAG_ENUM, job.state)
    b.add("job-state-reasons", ipp.TAG_KEYWORD, _job_reasons(job))
    b.add("job-k-octets", ipp.TAG_INTEGER, job.k_octets)
    if any(b.wants(n) for n in COUNT_ATTRIBUTES):
        for name, value in zip(COUNT_ATTRIBUTES, _job_counts(job)):
            if value is not None:
                b.add(name, ipp.TAG_INTEGER, value)
    b.add("job-priority", ipp.TAG_INTEGER, 50)
    b.add("document-format", ipp.TAG_MIMETYPE, job.format)
    b.add("number-of-documents", ipp.TAG_INTEGER, len(job.documents))
    _time_values(ctx, b, "creation", job.created)
    _time_values(ctx, b, "processing", job.processing)
    _time_values(ctx, b, "completed", job.completed)
    for a in job.attrs:
        b.add_attr(a)
    return b.encoded()


def _job_group_cached(ctx, job, want_key, want):
    """_job_group, reused while the job and the request's shape stay the same."""
    key = (ctx.host, job.version, want_key)
    if job.cache is not None and job.cache[0] == key:
        return job.cache[1]
    data = _job_group(ctx, job, want)
    job.cache = (key, data)
    return data


def _limit(req):
    """The request's limit, or None; refuses a limit below 1."""
    limit = _value(req, "limit", (ipp.TAG_INTEGER,))
    if limit is not None and limit < 1:
        raise _Refuse(ATTRIBUTES, "\"limit\" must be 1 or more")
    return limit


# ---------------------------------------------------------- destinations

def _list_destinations(ctx, req, reply, classes):
    """Add a printer group per printer (or class) that passes the type filter."""
    want = _requested(req)
    wanted_type = _value(req, "printer-type", (ipp.TAG_ENUM, ipp.TAG_INTEGER), 0)
    mask = _value(req, "printer-type-mask", (ipp.TAG_ENUM, ipp.TAG_INTEGER), 0)
    limit = _limit(req)
    counts = _queued_counts(ctx.state)
    want_key = _want_key(want)
    clock = _printer_clock(ctx, want)
    n = 0
    for d in ctx.state.printers(classes):
        if (d.printer_type() & mask) != (wanted_type & mask):
            continue
        reply.add_encoded_group(ipp.TAG_PRINTER, _dest_group_cached(
            ctx, d, want_key, want, counts.get(d.name.lower(), 0)) + clock)
        n += 1
        if limit is not None and n >= limit:
            break


def op_get_printers(ctx, req, reply):
    """VORN-Get-Printers: every printer, filtered by type and mask."""
    _list_destinations(ctx, req, reply, False)


def op_get_classes(ctx, req, reply):
    """VORN-Get-Classes: every class, filtered by type and mask."""
    _list_destinations(ctx, req, reply, True)


def op_get_default(ctx, req, reply):
    """VORN-Get-Default: the default destination's attributes."""
    d = ctx.state.find(ctx.state.default) if ctx.state.default else None
    if d is None:
        raise _Refuse(NOT_FOUND, "No default destination")
    want = _requested(req)
    counts = _queued_counts(ctx.state)
    reply.add_encoded_group(ipp.TAG_PRINTER, _dest_group(
        ctx, d, want, counts.get(d.name.lower(), 0)) + _printer_clock(ctx, want))


def op_get_printer_attributes(ctx, req, reply):
    """Get-Printer-Attributes of one printer or class."""
    d = _target(ctx, req)
    want = _requested(req)
    counts = _queued_counts(ctx.state)
    reply.add_encoded_group(ipp.TAG_PRINTER, _dest_group(
        ctx, d, want, counts.get(d.name.lower(), 0)) + _printer_clock(ctx, want))


def _printer_group_attrs(req):
    """The printer-group attributes of a request by name (the last wins)."""
    attrs = {}
    for tag, group in req.groups:
        if tag == ipp.TAG_PRINTER:
            for a in group:
                attrs[a.name] = a
    return attrs


def _check_tags(attrs, name, tags, single=True):
    """attrs[name] checked for its tags (and for one value); None when absent."""
    a = attrs.get(name)
    if a is None:
        return None
    if any(t not in tags for t, _ in a.values):
        raise _Refuse(BAD_REQUEST, "Attribute \"%s\" has the wrong value tag %s"
                      % (name, ipp.tag_name(a.tag)))
    if single and len(a.values) != 1:
        raise _Refuse(BAD_REQUEST, "Attribute \"%s\" must have one value" % name)
    return a


def _text_of(attrs, name, tags=TEXT_TAGS):
    """The text of a one-valued attribute of attrs, or None."""
    a = _check_tags(attrs, name, tags)
    if a is None:
        return None
    tag, v = a.values[0]
    return v[1] if tag in (ipp.TAG_TEXTLANG, ipp.TAG_NAMELANG) else v


def _common_changes(ctx, attrs, d_old):
    """Read the printer-group attributes shared by printers and classes;
    returns a dict of changes to apply."""
    changes = {}
    for name, field in (("printer-info", "info"), ("printer-location", "location"),
                        ("printer-state-message", "state_message")):
        text = _text_of(attrs, name)
        if text is not None:
            changes[field] = text
    a = _check_tags(attrs, "printer-is-accepting-jobs", (ipp.TAG_BOOLEAN,))
    if a is not None:
        changes["accepting"] = a.first()
    a = _check_tags(attrs, "printer-state", (ipp.TAG_ENUM,))
    if a is not None:
        if a.first() not in (rs.STATE_IDLE, rs.STATE_STOPPED):
            raise _Refuse(BAD_REQUEST, "Attribute \"printer-state\" must be 3 or 5, not %d"
                          % a.first())
        changes["state"] = a.first()
    a = _check_tags(attrs, "job-sheets-default", KEYWORD_OR_NAME, single=False)
    if a is not None:
        sheets = [v[1] if isinstance(v, tuple) else v for v in a.plain()]
        supported = d_old.sheets_supported if d_old is not None else rs.DEFAULT_SHEETS
        if len(sheets) > 2 or any(s not in supported for s in sheets):
            raise _Refuse(BAD_REQUEST, "Unsupported job-sheets-default %s" % ",".join(sheets))
        changes["sheets_default"] = (sheets + ["none"])[:2]
    for name, field in (("requesting-user-name-allowed", "users_allowed"),
                        ("requesting-user-name-denied", "users_denied")):
        a = _check_tags(attrs, name, NAME_TAGS, single=False)
        if a is not None:
            users = [v[1] if isinstance(v, tuple) else v for v in a.plain()]
            changes[field] = [] if users == ["none"] else users
    return changes


def _read_attached_ppd(data):
    """The attached driver file (gunzipped); refuses one that is not a PPD."""
    if data[:2] == b"\x1f\x8b":
        try:
            data = gzip.decompress(data)
        except (OSError, EOFError):
            raise _Refuse(BAD_REQUEST, "The attached driver file is not valid gzip data")
    if not data.startswith(b"*PPD-Adobe:"):
        raise _Refuse(BAD_REQUEST, "The attached file is not a PPD file")
    return data


def op_add_printer(ctx, req, reply):
    """VORN-Add-Printer: create or modify a printer; an attached file is its
    new driver."""
    name = _unquote_name(_value(req, "printer-uri", (ipp.TAG_URI,), required=True), "printers")
    state = ctx.state
    d = state.find(name)
    if d is not None and d.is_class:
        raise _Refuse(NOT_POSSIBLE, "\"%s\" is a class" % name)
    attrs = _printer_group_attrs(req)
    changes = _common_changes(ctx, attrs, d)
    a = _check_tags(attrs, "device-uri", (ipp.TAG_URI,))
    if a is not None:
        scheme = a.first().split(":", 1)[0] if ":" in a.first() else ""
        known = KNOWN_SCHEMES | {dev["uri"].split(":", 1)[0] for dev in state.devices}
        if scheme not in known:
            raise _Refuse(NOT_POSSIBLE, "Bad device-uri \"%s\"" % a.first())
        changes["device_uri"] = a.first()
    explicit_model = _text_of(attrs, "printer-make-and-model")
    if explicit_model is not None:
        changes["make_model"] = explicit_model
    ppd = None
    ppd_name = _text_of(attrs, "ppd-name", NAME_TAGS)
    if req.data:
        ppd = _read_attached_ppd(req.data)
        changes["ppd_name"] = None
        nick = rs.ppd_nickname(ppd)
        if nick and explicit_model is None:
            changes["make_model"] = nick
    elif ppd_name is not None:
        driver = state.driver(ppd_name)
        if driver is None:
            raise _Refuse(NOT_POSSIBLE, "Unknown driver \"%s\"" % ppd_name)
        ppd = rs.read_ppd_file(driver["file"]) if driver["file"] else rs.synthesize_ppd(driver)
        if ppd is None:
            raise _Refuse(INTERNAL_ERROR, "Cannot read the driver file of \"%s\"" % ppd_name)
        changes["ppd_name"] = ppd_name
        if explicit_model is None:
            changes["make_model"] = driver["make_model"]
    if d is None:
        d = rs.Destination(name, False)
        state.dests[name.lower()] = d
    for field, value in changes.items():
        setattr(d, field, value)
    if ppd is not None:
        d.ppd_data = ppd
        d.ppd_path = None
    d.touch()


def op_add_class(ctx, req, reply):
    """VORN-Add-Class: create or modify a class and its members."""
    name = _unquote_name(_value(req, "printer-uri", (ipp.TAG_URI,), required=True), "classes")
    state = ctx.state
    d = state.find(name)
    if d is not None and not d.is_class:
        raise _Refuse(NOT_POSSIBLE, "\"%s\" is a printer" % name)
    attrs = _printer_group_attrs(req)
    changes = _common_changes(ctx, attrs, d)
    a = _check_tags(attrs, "member-uris", (ipp.TAG_URI,), single=False)
    if a is not None:
        members = []
        for uri in a.plain():
            found = _name_from_path(_uri_path(uri))
            member = state.find(found[1]) if found else None
            if member is None:
                raise _Refuse(NOT_FOUND, "Member \"%s\" was not found" % uri)
            if member.is_class:
                raise _Refuse(NOT_POSSIBLE, "Member \"%s\" is a class" % uri)
            if member.name.lower() not in (m.lower() for m in members):
                members.append(member.name)
        changes["members"] = members
    if d is None:
        d = rs.Destination(name, True)
        state.dests[name.lower()] = d
    for field, value in changes.items():
        setattr(d, field, value)
    d.touch()


def _delete(ctx, req, want_class):
    """Delete the target, which must be a class or a printer as asked."""
    d = _target(ctx, req)
    if d.is_class != want_class:
        raise _Refuse(NOT_FOUND, "\"%s\" is not a %s" % (d.name, "class" if want_class
                                                          else "printer"))
    ctx.state.delete_destination(d.name)


def op_delete_printer(ctx, req, reply):
    """VORN-Delete-Printer."""
    _delete(ctx, req, False)


def op_delete_class(ctx, req, reply):
    """VORN-Delete-Class."""
    _delete(ctx, req, True)


def op_accept_jobs(ctx, req, reply):
    """VORN-Accept-Jobs: the destination accepts jobs again."""
    d = _target(ctx, req)
    d.accepting = True
    d.touch()


def op_reject_jobs(ctx, req, reply):
    """VORN-Reject-Jobs: the destination refuses new jobs, with an optional
    printer-state-message."""
    d = _target(ctx, req)
    d.accepting = False
    message = _value(req, "printer-state-message", TEXT_TAGS)
    if message is not None:
        d.state_message = message
    d.touch()


def op_set_default(ctx, req, reply):
    """VORN-Set-Default."""
    ctx.state.default = _target(ctx, req).name


def op_get_devices(ctx, req, reply):
    """VORN-Get-Devices: one printer group per device."""
    want = _requested(req)
    limit = _limit(req)
    for i, dev in enumerate(ctx.state.devices):
        if limit is not None and i >= limit:
            break
        b = _Builder(ipp.TAG_PRINTER, want)
        b.add("device-class", ipp.TAG_KEYWORD, dev["class"])
        b.add("device-info", ipp.TAG_TEXT, dev["info"])
        b.add("device-make-and-model", ipp.TAG_TEXT, dev["make_and_model"])
        b.add("device-uri", ipp.TAG_URI, dev["uri"])
        reply.add_encoded_group(ipp.TAG_PRINTER, b.encoded())


def op_get_ppds(ctx, req, reply):
    """VORN-Get-PPDs: one printer group per driver, in scenario order,
    optionally only those of one ppd-make."""
    want = _requested(req)
    limit = _limit(req)
    make = _value(req, "ppd-make", TEXT_TAGS)
    n = 0
    for drv in ctx.state.drivers:
        if make is not None and drv["make"].lower() != make.lower():
            continue
        b = _Builder(ipp.TAG_PRINTER, want)
        b.add("ppd-name", ipp.TAG_NAME, drv["ppd_name"])
        b.add("ppd-make", ipp.TAG_TEXT, drv["make"])
        b.add("ppd-make-and-model", ipp.TAG_TEXT, drv["make_model"])
        b.add("ppd-natural-language", ipp.TAG_LANGUAGE, drv["language"])
        reply.add_encoded_group(ipp.TAG_PRINTER, b.encoded())
        n += 1
        if limit is not None and n >= limit:
            break


# ------------------------------------------------------------------ jobs

def _job_from_uri(ctx, uri):
    """The job of a .../jobs/ID URI; refuses bad or unknown ones."""
    path = _uri_path(uri)
    parts = path.split("/") if path else []
    if len(parts) != 3 or parts[1] != "jobs" or not parts[2].isdigit():
        raise _Refuse(BAD_REQUEST, "Bad job-uri \"%s\"" % uri)
    job = ctx.state.jobs.get(int(parts[2]))
    if job is None:
        raise _Refuse(NOT_FOUND, "Job %s was not found" % parts[2])
    return job


def _target_job(ctx, req):
    """The job named by job-uri, or by printer-uri and job-id."""
    uri = _value(req, "job-uri", (ipp.TAG_URI,))
    if uri is not None:
        return _job_from_uri(ctx, uri)
    if req.find("printer-uri", ipp.TAG_OPERATION) is None:
        raise _Refuse(BAD_REQUEST, "Missing required attribute \"job-uri\" or \"printer-uri\"")
    job_id = _value(req, "job-id", (ipp.TAG_INTEGER,), required=True)
    uri = _value(req, "printer-uri", (ipp.TAG_URI,))
    path = _uri_path(uri)
    if _name_from_path(path) is None and path not in ("/", "/jobs", "/jobs/"):
        raise _Refuse(NOT_FOUND, "The printer or class \"%s\" was not found" % uri)
    job = ctx.state.jobs.get(job_id)
    if job is None:
        raise _Refuse(NOT_FOUND, "Job %d was not found" % job_id)
    return job


def _may_change(ctx, req, job):
    """Refuse unless the requesting or authenticated user owns the job or is
    an operator; True for the owner, False for an operator."""
    names = {n for n in (_user(ctx, req), ctx.auth_user) if n}
    if job.user in names:
        return True
    if names & set(ctx.state.operators):
        return False
    raise _Refuse(NOT_AUTHORIZED, "Not authorized to change job %d" % job.id)


def _job_targets(ctx, req):
    """The jobs Get-Jobs looks at, from printer-uri or job-uri."""
    jobs = ctx.state.jobs
    uri = _value(req, "printer-uri", (ipp.TAG_URI,))
    if uri is not None:
        path = _uri_path(uri)
        if path in ("/", "/printers", "/printers/", "/classes", "/classes/", "/jobs", "/jobs/"):
            return None
        found = _name_from_path(path)
        d = ctx.state.find(found[1]) if found else None
        if d is None:
            raise _Refuse(NOT_FOUND, "The printer or class \"%s\" was not found" % uri)
        key = d.name.lower()
        return [j for j in jobs.values() if j.printer.lower() == key]
    uri = _value(req, "job-uri", (ipp.TAG_URI,))
    if uri is None:
        raise _Refuse(BAD_REQUEST, "Missing required attribute \"printer-uri\" or \"job-uri\"")
    path = _uri_path(uri)
    if path in ("/jobs", "/jobs/"):
        return None
    return [_job_from_uri(ctx, uri)]


def op_get_jobs(ctx, req, reply):
    """Get-Jobs of a printer, a class, one job or all jobs."""
    selected = _job_targets(ctx, req)
    which = _value(req, "which-jobs", (ipp.TAG_KEYWORD,), "not-completed")
    if which not in WHICH_JOBS:
        raise _Refuse(ATTRIBUTES, "Unsupported which-jobs \"%s\"" % which)
    states = WHICH_JOBS[which]
    mine = _value(req, "my-jobs", (ipp.TAG_BOOLEAN,), False)
    user = None
    if mine:
        user = _value(req, "requesting-user-name", NAME_TAGS) or ctx.auth_user
        if not user:
            raise _Refuse(BAD_REQUEST, "\"my-jobs\" needs \"requesting-user-name\"")
    limit = _limit(req)
    want = _requested(req)
    want_key = _want_key(want)
    if selected is None:
        selected = [ctx.state.jobs[k] for k in sorted(ctx.state.jobs)]
    else:
        selected.sort(key=lambda j: j.id)
    if which == "completed":
        # RFC 8011 4.2.6.2: newest to oldest by completion time.
        selected.sort(key=lambda j: (j.completed or j.created, j.id), reverse=True)
    clock = _job_clock(ctx, want)
    n = 0
    for job in selected:
        if job.state not in states or (user is not None and job.user != user):
            continue
        reply.add_encoded_group(ipp.TAG_JOB,
                                _job_group_cached(ctx, job, want_key, want) + clock)
        n += 1
        if limit is not None and n >= limit:
            break


def _job_clock(ctx, want):
    """job-printer-up-time, encoded, when wanted: the clock a job's time-at-*
    values are read against."""
    return _clock_attributes(ctx, want, "job-printer-up-time")


def op_get_job_attributes(ctx, req, reply):
    """Get-Job-Attributes of one job."""
    job = _target_job(ctx, req)
    want = _requested(req)
    reply.add_encoded_group(ipp.TAG_JOB, _job_group(ctx, job, want) + _job_clock(ctx, want))


def op_cancel_job(ctx, req, reply):
    """Cancel-Job by job-uri or by printer-uri and job-id."""
    job = _target_job(ctx, req)
    by_owner = _may_change(ctx, req, job)
    if job.state not in rs.ACTIVE_JOB_STATES:
        raise _Refuse(NOT_POSSIBLE, "Job %d is already finished and cannot be cancelled" % job.id)
    job.state = rs.JOB_CANCELLED
    job.completed = int(time.time())
    job.reasons = ["job-canceled-by-user" if by_owner else "job-canceled-by-operator"]
    job.touch()


def _hold_until(ctx, req, job, reply):
    """The job-hold-until of a Hold-Job or Restart-Job request: the value
    named when the job's destination supports it; "indefinite" when none is
    named, for "no-hold" and for an unsupported value, which also goes back
    in the unsupported group with successful-ok-ignored-or-substituted-
    attributes (RFC 8011 4.3.5)."""
    a = _attr(req, "job-hold-until", KEYWORD_OR_NAME)
    if a is None:
        return HOLD_INDEFINITE
    tag, value = a.values[0]
    value = value[1] if tag == ipp.TAG_NAMELANG else value
    d = ctx.state.find(job.printer)
    supported = d.hold_supported if d is not None else rs.DEFAULT_HOLD
    if len(a.values) != 1 or value not in supported:
        reply.status = OK_IGNORED
        reply.groups.append((ipp.TAG_UNSUPPORTED_GROUP, [
            ipp.Attribute(ipp.TAG_UNSUPPORTED_GROUP, a.name, a.values)]))
        return HOLD_INDEFINITE
    return HOLD_INDEFINITE if value == "no-hold" else value


def _hold(job, until):
    """Put a job into pending-held until the named time."""
    job.state = rs.JOB_HELD
    job.reasons = None
    job.set_attribute("job-hold-until", ipp.TAG_KEYWORD, until)
    job.touch()


def op_hold_job(ctx, req, reply):
    """Hold-Job (RFC 8011 4.3.5): a pending job, or a held one, is held
    until its job-hold-until."""
    job = _target_job(ctx, req)
    _may_change(ctx, req, job)
    if job.state not in (rs.JOB_PENDING, rs.JOB_HELD):
        raise _Refuse(NOT_POSSIBLE, "Job %d is not pending and cannot be held" % job.id)
    _hold(job, _hold_until(ctx, req, job, reply))


def op_release_job(ctx, req, reply):
    """Release-Job (RFC 8011 4.3.6): a held job becomes pending again."""
    job = _target_job(ctx, req)
    _may_change(ctx, req, job)
    if job.state != rs.JOB_HELD:
        raise _Refuse(NOT_POSSIBLE, "Job %d is not held and cannot be released" % job.id)
    job.state = rs.JOB_PENDING
    job.reasons = None
    if job.attribute("job-hold-until") is not None:
        job.set_attribute("job-hold-until", ipp.TAG_KEYWORD, "no-hold")
    job.touch()


def op_restart_job(ctx, req, reply):
    """Restart-Job (RFC 8011 4.3.7): a finished job whose documents the
    server kept is printed again from the start, pending (or held when
    job-hold-until is given)."""
    job = _target_job(ctx, req)
    _may_change(ctx, req, job)
    if job.state not in rs.FINISHED_JOB_STATES:
        raise _Refuse(NOT_POSSIBLE, "Job %d is not finished and cannot be restarted" % job.id)
    if not job.retained or not job.complete:
        raise _Refuse(NOT_POSSIBLE, "Job %d was not retained and cannot be restarted" % job.id)
    if ctx.state.find(job.printer) is None:
        raise _Refuse(NOT_POSSIBLE, "The destination of job %d no longer exists" % job.id)
    held = req.find("job-hold-until", ipp.TAG_OPERATION) is not None
    until = _hold_until(ctx, req, job, reply) if held else None
    job.processing = None
    job.completed = None
    job.pages_completed = None
    if held:
        _hold(job, until)
        return
    job.state = rs.JOB_PENDING
    job.reasons = None
    job.touch()


def _template_attributes(req):
    """Job-template attributes of a job request (checked), and the other
    operation attributes that describe the job."""
    kept = []
    bad = []
    for tag, group in req.groups:
        if tag not in (ipp.TAG_OPERATION, ipp.TAG_JOB):
            continue
        for a in group:
            if tag == ipp.TAG_OPERATION and a.name in REQUEST_ATTRIBUTES:
                continue
            rule = JOB_TEMPLATE.get(a.name)
            if rule is not None:
                tags, check = rule
                if any(t not in tags for t, _ in a.values) or (
                        check is not None and not all(check(v) for v in a.plain())):
                    bad.append(a)
                    continue
                if a.name != "page-ranges" and a.name != "finishings" and \
                        a.name != "job-sheets" and len(a.values) != 1:
                    bad.append(a)
                    continue
                if a.name == "job-sheets" and len(a.values) > 2:
                    bad.append(a)
                    continue
            kept.append(ipp.Attribute(tag, a.name, a.values))
    if bad:
        raise _Refuse(ATTRIBUTES, "Unsupported value of %s" % ", ".join(a.name for a in bad),
                      [ipp.Attribute(ipp.TAG_UNSUPPORTED_GROUP, a.name, a.values) for a in bad])
    return kept


def _document(req):
    """(bytes, format, name) of the document of a request."""
    fmt = _value(req, "document-format", (ipp.TAG_MIMETYPE,), "application/octet-stream")
    name = _value(req, "document-name", NAME_TAGS)
    compression = _value(req, "compression", (ipp.TAG_KEYWORD,), "none")
    data = req.data
    if compression == "gzip":
        try:
            data = gzip.decompress(data)
        except (OSError, EOFError):
            raise _Refuse(COMPRESSION_ERROR, "The document is not valid gzip data")
    elif compression != "none":
        raise _Refuse(COMPRESSION, "Unsupported compression \"%s\"" % compression)
    return data, fmt, name


def _new_job(ctx, req, with_document):
    """Check a Print-Job or Create-Job request and store its new job; returns it."""
    d = _target(ctx, req)
    user = _user(ctx, req)
    if not d.accepting:
        raise _Refuse(NOT_ACCEPTING, "\"%s\" is not accepting jobs" % d.name)
    if d.users_allowed is not None and user not in d.users_allowed:
        raise _Refuse(FORBIDDEN, "User \"%s\" may not print to \"%s\"" % (user, d.name))
    if d.users_denied is not None and user in d.users_denied:
        raise _Refuse(FORBIDDEN, "User \"%s\" may not print to \"%s\"" % (user, d.name))
    attrs = _template_attributes(req)
    state = ctx.state
    doc = _document(req) if with_document else None
    name = _value(req, "job-name", NAME_TAGS) or (doc[2] if doc and doc[2] else "Untitled")
    job = rs.Job(state.next_job_id, d.name, name, user)
    job.attrs = attrs
    hold = next((a.first() for a in attrs if a.name == "job-hold-until"), None)
    if isinstance(hold, tuple):
        hold = hold[1]
    if hold is not None and hold != "no-hold":
        job.state = rs.JOB_HELD
    if doc is not None:
        job.documents.append(rs.Document(doc[0], doc[1], doc[2]))
        job.format = doc[1]
        job.k_octets = (len(doc[0]) + 1023) // 1024
    else:
        job.complete = False
    state.add_job(job)
    return job


def _job_reply(ctx, reply, job):
    """Add the short job group that answers a job request."""
    reply.add_encoded_group(ipp.TAG_JOB, _job_group(
        ctx, job, {"job-id", "job-uri", "job-state", "job-state-reasons"}))


def op_print_job(ctx, req, reply):
    """Print-Job: a new job with the request's document."""
    _job_reply(ctx, reply, _new_job(ctx, req, True))


def op_create_job(ctx, req, reply):
    """Create-Job: a new job that waits for Send-Document."""
    _job_reply(ctx, reply, _new_job(ctx, req, False))


def op_send_document(ctx, req, reply):
    """Send-Document: add a document to a job made by Create-Job."""
    job = _target_job(ctx, req)
    last = _value(req, "last-document", (ipp.TAG_BOOLEAN,), required=True)
    _may_change(ctx, req, job)
    if job.complete or job.state not in rs.ACTIVE_JOB_STATES:
        raise _Refuse(NOT_POSSIBLE, "Job %d does not accept more documents" % job.id)
    data, fmt, name = _document(req)
    if data or not last:
        job.documents.append(rs.Document(data, fmt, name))
        if len(job.documents) == 1:
            job.format = fmt
        job.k_octets = (sum(doc.length for doc in job.documents) + 1023) // 1024
    job.complete = bool(last)
    job.touch()
    _job_reply(ctx, reply, job)


HANDLERS = {
    0x0002: op_print_job, 0x0005: op_create_job, 0x0006: op_send_document,
    0x0008: op_cancel_job, 0x0009: op_get_job_attributes, 0x000A: op_get_jobs,
    0x000B: op_get_printer_attributes, 0x000C: op_hold_job, 0x000D: op_release_job,
    0x000E: op_restart_job,
    0x4001: op_get_default, 0x4002: op_get_printers, 0x4003: op_add_printer,
    0x4004: op_delete_printer, 0x4005: op_get_classes, 0x4006: op_add_class,
    0x4007: op_delete_class, 0x4008: op_accept_jobs, 0x4009: op_reject_jobs,
    0x400A: op_set_default, 0x400B: op_get_devices, 0x400C: op_get_ppds,
}


def _check_request(req):
    """Checks every request must pass; refuses otherwise."""
    if req.version != (1, 1):
        raise _Refuse(VERSION_NOT_SUPPORTED, "IPP version %d.%d is not supported" % req.version)
    check_request_head(req)


def check_request_head(req):
    """The request id and the operation group's first attributes (RFC 8011
    4.1.4); refuses a request that breaks them."""
    if req.request_id <= 0:
        raise _Refuse(BAD_REQUEST, "Bad request-id %d" % req.request_id)
    if not req.groups or req.groups[0][0] != ipp.TAG_OPERATION or len(req.groups[0][1]) < 2:
        raise _Refuse(BAD_REQUEST, "Missing required operation attributes")
    first, second = req.groups[0][1][0], req.groups[0][1][1]
    if first.name != "attributes-charset" or first.tag != ipp.TAG_CHARSET:
        raise _Refuse(BAD_REQUEST, "\"attributes-charset\" must be the first attribute")
    if second.name != "attributes-natural-language" or second.tag != ipp.TAG_LANGUAGE:
        raise _Refuse(BAD_REQUEST, "\"attributes-natural-language\" must be the second attribute")
    if first.first().lower() not in ("utf-8", "us-ascii"):
        raise _Refuse(CHARSET, "Unsupported charset \"%s\"" % first.first())
    if sum(1 for tag, _ in req.groups if tag == ipp.TAG_OPERATION) != 1:
        raise _Refuse(BAD_REQUEST, "More than one operation group")


def handle(ctx, req):
    """Carry out one decoded request; returns its Reply (never raises for
    bad input).  Requests posted to the IPP Everywhere printer's resource
    are its own (refeverywhere.py)."""
    printer = ctx.state.printer_at(ctx.resource)
    if printer is not None:
        import refeverywhere
        return refeverywhere.handle(ctx, req, printer)
    reply = Reply(req.request_id if req.request_id > 0 else 1)
    # Listings make many short-lived objects without cycles; the cycle
    # collector would only slow them down.
    collecting = gc.isenabled()
    gc.disable()
    try:
        _check_request(req)
        reply.language = req.groups[0][1][1].first() or "en"
        handler = HANDLERS.get(req.code)
        if handler is None:
            raise _Refuse(OPERATION_NOT_SUPPORTED,
                          "Operation %s is not supported" % ipp.operation_name(req.code))
        if req.code in ADMIN_OPERATIONS and not (ctx.resource == "/admin"
                                                 or ctx.resource.startswith("/admin/")):
            raise _Refuse(FORBIDDEN, "Administrative operations must be posted to /admin/")
        with ctx.state.lock:
            handler(ctx, req, reply)
    except _Refuse as e:
        reply.fail(e.status, e.message)
        reply.groups = [(ipp.TAG_UNSUPPORTED_GROUP, e.unsupported)] if e.unsupported else []
    finally:
        if collecting:
            gc.enable()
    return reply


def error_reply(request_id, status, message):
    """A Reply with an error status, for faults and refused requests."""
    return Reply(request_id if request_id and request_id > 0 else 1).fail(status, message)
