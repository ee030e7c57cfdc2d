"""A printer that answers like an IPP Everywhere printer (PWG 5100.14): a
colour duplex A4/Letter office printer at one resource of the server
(/ipp/print unless the scenario says otherwise), with the Printer
Description attributes PWG 5100.14 asks for, its own jobs, and the
operations Get-Printer-Attributes, Validate-Job, Print-Job, Create-Job,
Send-Document, Get-Jobs, Get-Job-Attributes and Cancel-Job.  refops.handle
hands it every IPP request posted to its resource."""

import time
import urllib.parse
import uuid

import ippcodec as ipp
import refops
import refstate as rs

DEFAULT_RESOURCE = "/ipp/print"
VERSIONS = ((1, 1), (2, 0))

# Media sizes in hundredths of mm: PWG 5101.1 name, width, length.
SIZES = [("na_letter_8.5x11in", 21590, 27940), ("iso_a4_210x297mm", 21000, 29700),
         ("na_legal_8.5x14in", 21590, 35560), ("iso_a5_148x210mm", 14800, 21000),
         ("na_index-4x6_4x6in", 10160, 15240), ("na_number-10_4.125x9.5in", 10478, 24130),
         ("iso_dl_110x220mm", 11000, 22000)]
# Bordered margins (left/right, bottom/top); the photo size is borderless too.
SIDE_MARGIN, END_MARGIN = 635, 423
BORDERLESS = ("na_index-4x6_4x6in",)
SOURCES = ["auto", "main", "by-pass-tray", "tray-2"]
TYPES = ["auto", "stationery", "stationery-letterhead", "photographic-glossy", "envelope",
         "labels"]
FORMATS = ["application/octet-stream", "application/pdf", "image/pwg-raster", "image/urf",
           "image/jpeg"]
SIDES = ["one-sided", "two-sided-long-edge", "two-sided-short-edge"]
COLOR_MODES = ["auto", "monochrome", "color"]
QUALITIES = [3, 4, 5]
RESOLUTIONS = [(300, 300, 3), (600, 600, 3)]
BINS = ["face-down", "face-up"]
ORIENTATIONS = [3, 4, 5, 6]
FINISHINGS_NONE = 3
MAX_COPIES = 999

OP_NAMES = {0x0002: "Print-Job", 0x0004: "Validate-Job", 0x0005: "Create-Job",
            0x0006: "Send-Document", 0x0008: "Cancel-Job", 0x0009: "Get-Job-Attributes",
            0x000A: "Get-Jobs", 0x000B: "Get-Printer-Attributes"}
# Job-template attributes (RFC 8011 5.2 and the PWG extensions) whose
# -default, -supported and related printer attributes form the
# "job-template" group of requested-attributes; "media-col-database" is
# returned only when asked for by name (PWG 5100.7).
JOB_TEMPLATE = frozenset((
    "copies", "finishings", "media", "media-col", "multiple-document-handling",
    "orientation-requested", "output-bin", "page-ranges", "print-color-mode",
    "print-content-optimize", "print-quality", "print-rendering-intent", "printer-resolution",
    "sides", "job-priority", "job-hold-until"))
TEMPLATE_EXTRA = frozenset((
    "media-ready", "media-col-ready", "media-source-supported", "media-type-supported",
    "media-size-supported", "media-bottom-margin-supported", "media-left-margin-supported",
    "media-right-margin-supported", "media-top-margin-supported", "job-creation-attributes-supported"))
JOB_DESCRIPTION = ("job-id", "job-uri", "job-printer-uri", "job-name", "job-originating-user-name",
                   "job-state", "job-state-reasons", "job-k-octets", "document-format",
                   "time-at-creation", "time-at-processing", "time-at-completed",
                   "job-printer-up-time", "number-of-documents")


def _member(name, tag, values):
    """A collection member."""
    if not isinstance(values, list):
        values = [values]
    return ipp.Attribute(None, name, [(tag, v) for v in values])


def _media_size(width, length):
    """A media-size collection value."""
    return [_member("x-dimension", ipp.TAG_INTEGER, width),
            _member("y-dimension", ipp.TAG_INTEGER, length)]


def _media_col(name, width, length, margins, source=None, media_type=None):
    """A media-col collection value; margins are (left/right, bottom/top)."""
    col = [_member("media-size", ipp.TAG_BEGIN_COLLECTION, [_media_size(width, length)]),
           _member("media-size-name", ipp.TAG_KEYWORD, name),
           _member("media-left-margin", ipp.TAG_INTEGER, margins[0]),
           _member("media-right-margin", ipp.TAG_INTEGER, margins[0]),
           _member("media-bottom-margin", ipp.TAG_INTEGER, margins[1]),
           _member("media-top-margin", ipp.TAG_INTEGER, margins[1])]
    if source:
        col.append(_member("media-source", ipp.TAG_KEYWORD, source))
    if media_type:
        col.append(_member("media-type", ipp.TAG_KEYWORD, media_type))
    return col


def _supply(index, colorant, level):
    """One printer-supply value (PWG 5100.13 form of the Printer MIB row)."""
    return ("index=%d;class=supplyThatIsConsumed;type=toner;unit=percent;maxcapacity=100;"
            "level=%d;colorantname=%s;" % (index, level, colorant)).encode("ascii")


class EverywhereJob(rs.Job):
    """A job of the printer: a server job with its job-uri under the printer."""


class EverywherePrinter:
    """The printer's settings, attributes and jobs; guarded by the state's lock."""

    def __init__(self):
        self.resource = DEFAULT_RESOURCE
        self.name = "Everywhere"
        self.make_model = "Calvero Everywhere Colour Duplex"
        self.info = "IPP Everywhere test printer"
        self.location = "Test lab"
        self.state = rs.STATE_IDLE
        self.accepting = True
        self.extra = {}
        self.removed = set()
        self.jobs = {}
        self.next_job_id = 1
        self.started = time.time()

    # ------------------------------------------------------------ scenario
    def apply(self, entry):
        """Apply the scenario's "everywhere" value: true, or an object with
        resource, name, make_and_model, info, location, state, accepting,
        attributes (added or replacing) and remove (names left out)."""
        if entry is True:
            return
        if not isinstance(entry, dict):
            raise rs.ScenarioError("everywhere must be true or an object")
        if "resource" in entry:
            res = entry["resource"]
            if not isinstance(res, str) or not res.startswith("/") or res == "/" or \
                    res.startswith(("/admin", "/printers/", "/classes/", "/jobs", "/_ref/")):
                raise rs.ScenarioError("everywhere resource must be a path of its own: %r" % (res,))
            self.resource = res.rstrip("/")
        for key, field in (("name", "name"), ("make_and_model", "make_model"),
                           ("info", "info"), ("location", "location")):
            if key in entry:
                if not isinstance(entry[key], str):
                    raise rs.ScenarioError("everywhere %s must be a text" % key)
                setattr(self, field, entry[key])
        if "state" in entry:
            if entry["state"] not in (rs.STATE_IDLE, rs.STATE_PROCESSING, rs.STATE_STOPPED):
                raise rs.ScenarioError("everywhere state must be 3, 4 or 5")
            self.state = entry["state"]
        if "accepting" in entry:
            self.accepting = bool(entry["accepting"])
        for a in rs.extra_attributes(entry.get("attributes"), ipp.TAG_PRINTER, "everywhere"):
            self.extra[a.name] = a
        self.removed |= set(rs.str_list(entry.get("remove"), "everywhere remove") or [])

    def serves(self, path):
        """True for the printer's resource (and paths below it)."""
        return path == self.resource or path.startswith(self.resource + "/")

    def uuid(self):
        """printer-uuid, the same for the same name."""
        return "urn:uuid:%s" % uuid.uuid5(uuid.NAMESPACE_URL, "calvero-everywhere:" + self.name)

    def to_json(self):
        """The printer for GET /_ref/state."""
        return {"resource": self.resource, "name": self.name, "make_and_model": self.make_model,
                "state": self.state, "accepting": self.accepting,
                "jobs": [self.jobs[k].to_json() for k in sorted(self.jobs)]}

    # ---------------------------------------------------------- attributes
    def uris(self, ctx):
        """(printer-uri-supported, uri-security-supported) for the server's TLS mode."""
        path = urllib.parse.quote(self.resource)
        plain, secure = "ipp://%s%s" % (ctx.host, path), "ipps://%s%s" % (ctx.host, path)
        if ctx.tls_mode == "off":
            return [plain], ["none"]
        if ctx.tls_mode == "require":
            return [secure], ["tls"]
        return [plain, secure], ["none", "tls"]

    def attributes(self, ctx, queued):
        """Every printer attribute as (kind, Attribute): kind "T" for the
        job-template group, "D" for printer-description, "DB" for
        media-col-database."""
        now = time.time()
        up = max(1, int(now - self.started) + 1)
        uris, security = self.uris(ctx)
        auth = refops.AUTH_KEYWORDS.get(ctx.auth_type(self.resource), "none")
        if auth == "none":
            auth = "requesting-user-name"
        bordered = (SIDE_MARGIN, END_MARGIN)
        database = []
        for name, w, l in SIZES:
            database.append(_media_col(name, w, l, bordered))
            if name in BORDERLESS:
                database.append(_media_col(name, w, l, (0, 0), None, "photographic-glossy"))
        default_col = _media_col("iso_a4_210x297mm", 21000, 29700, bordered, "main", "stationery")
        ready = [_media_col("iso_a4_210x297mm", 21000, 29700, bordered, "main", "stationery"),
                 _media_col("na_letter_8.5x11in", 21590, 27940, bordered, "tray-2", "stationery")]
        B, I, K, E, T = ipp.TAG_BOOLEAN, ipp.TAG_INTEGER, ipp.TAG_KEYWORD, ipp.TAG_ENUM, ipp.TAG_TEXT
        C, M, R, U = ipp.TAG_BEGIN_COLLECTION, ipp.TAG_MIMETYPE, ipp.TAG_RANGE, ipp.TAG_URI
        rows = [
            ("D", "printer-uri-supported", U, uris),
            ("D", "uri-security-supported", K, security),
            ("D", "uri-authentication-supported", K, [auth] * len(uris)),
            ("D", "printer-name", ipp.TAG_NAME, self.name),
            ("D", "printer-info", T, self.info),
            ("D", "printer-location", T, self.location),
            ("D", "printer-geo-location", ipp.TAG_UNKNOWN, b""),
            ("D", "printer-organization", T, ""),
            ("D", "printer-organizational-unit", T, ""),
            ("D", "printer-make-and-model", T, self.make_model),
            ("D", "printer-device-id", T, "MFG:Calvero;MDL:Everywhere Colour Duplex;"
                                          "CMD:PDF,PWGRaster,URF,JPEG;"),
            ("D", "printer-more-info", U, "http://%s/" % ctx.host),
            ("D", "printer-uuid", U, self.uuid()),
            ("D", "printer-kind", K, ["document", "envelope", "photo"]),
            ("D", "printer-state", E, self.state),
            ("D", "printer-state-reasons", K, "none" if self.state != rs.STATE_STOPPED
             else "paused"),
            ("D", "printer-state-message", T, ""),
            ("D", "printer-state-change-time", I, 1),
            ("D", "printer-config-change-time", I, 1),
            ("D", "printer-current-time", ipp.TAG_DATE, ipp.date_from_time(now)),
            ("D", "printer-up-time", I, up),
            ("D", "printer-is-accepting-jobs", B, self.accepting),
            ("D", "queued-job-count", I, queued),
            ("D", "ipp-versions-supported", K, ["1.1", "2.0"]),
            ("D", "ipp-features-supported", K, ["ipp-everywhere"]),
            ("D", "operations-supported", E, sorted(OP_NAMES)),
            ("D", "charset-configured", ipp.TAG_CHARSET, "utf-8"),
            ("D", "charset-supported", ipp.TAG_CHARSET, ["us-ascii", "utf-8"]),
            ("D", "natural-language-configured", ipp.TAG_LANGUAGE, "en"),
            ("D", "generated-natural-language-supported", ipp.TAG_LANGUAGE, ["en"]),
            ("D", "document-format-default", M, "application/octet-stream"),
            ("D", "document-format-supported", M, FORMATS),
            ("D", "pdl-override-supported", K, "attempted"),
            ("D", "compression-supported", K, ["none", "gzip"]),
            ("D", "color-supported", B, True),
            ("D", "pages-per-minute", I, 30),
            ("D", "pages-per-minute-color", I, 25),
            ("D", "multiple-document-jobs-supported", B, False),
            ("D", "multiple-operation-time-out", I, 60),
            ("D", "multiple-operation-time-out-action", K, "abort-job"),
            ("D", "job-ids-supported", B, True),
            ("D", "which-jobs-supported", K, ["completed", "not-completed", "all"]),
            ("D", "preferred-attributes-supported", B, False),
            ("D", "printer-get-attributes-supported", K, ["document-format"]),
            ("D", "landscape-orientation-requested-preferred", E, 5),
            ("D", "pdf-versions-supported", K, ["adobe-1.7", "iso-32000-1_2008"]),
            ("D", "pdf-k-octets-supported", R, (0, 65536)),
            ("D", "jpeg-k-octets-supported", R, (0, 16384)),
            ("D", "jpeg-x-dimension-supported", R, (0, 16384)),
            ("D", "jpeg-y-dimension-supported", R, (1, 16384)),
            ("D", "pwg-raster-document-resolution-supported", ipp.TAG_RESOLUTION, RESOLUTIONS),
            ("D", "pwg-raster-document-sheet-back", K, "normal"),
            ("D", "pwg-raster-document-type-supported", K, ["black_1", "sgray_8", "srgb_8"]),
            ("D", "urf-supported", K, ["V1.4", "CP1", "DM1", "PQ3-4-5", "RS300-600", "SRGB24", "W8"]),
            ("D", "printer-supply", ipp.TAG_STRING,
             [_supply(1, "black", 80), _supply(2, "cyan", 60), _supply(3, "magenta", 55),
              _supply(4, "yellow", 70)]),
            ("D", "printer-supply-description", T, ["Black Toner", "Cyan Toner",
                                                    "Magenta Toner", "Yellow Toner"]),
            ("T", "copies-default", I, 1),
            ("T", "copies-supported", R, (1, MAX_COPIES)),
            ("T", "finishings-default", E, FINISHINGS_NONE),
            ("T", "finishings-supported", E, [FINISHINGS_NONE]),
            ("T", "orientation-requested-default", E, 3),
            ("T", "orientation-requested-supported", E, ORIENTATIONS),
            ("T", "page-ranges-supported", B, True),
            ("T", "multiple-document-handling-supported", K,
             ["separate-documents-uncollated-copies", "separate-documents-collated-copies"]),
            ("T", "media-default", K, "iso_a4_210x297mm"),
            ("T", "media-supported", K, [s[0] for s in SIZES]),
            ("T", "media-ready", K, ["iso_a4_210x297mm", "na_letter_8.5x11in"]),
            ("T", "media-col-default", C, [default_col]),
            ("T", "media-col-ready", C, ready),
            ("T", "media-col-supported", K, ["media-bottom-margin", "media-left-margin",
                                             "media-right-margin", "media-size", "media-size-name",
                                             "media-source", "media-top-margin", "media-type"]),
            ("DB", "media-col-database", C, database),
            ("T", "media-size-supported", C, [_media_size(w, l) for _, w, l in SIZES]),
            ("T", "media-bottom-margin-supported", I, [END_MARGIN, 0]),
            ("T", "media-top-margin-supported", I, [END_MARGIN, 0]),
            ("T", "media-left-margin-supported", I, [SIDE_MARGIN, 0]),
            ("T", "media-right-margin-supported", I, [SIDE_MARGIN, 0]),
            ("T", "media-source-supported", K, SOURCES),
            ("T", "media-type-supported", K, TYPES),
            ("T", "sides-default", K, "one-sided"),
            ("T", "sides-supported", K, SIDES),
            ("T", "print-color-mode-default", K, "auto"),
            ("T", "print-color-mode-supported", K, COLOR_MODES),
            ("T", "print-quality-default", E, 4),
            ("T", "print-quality-supported", E, QUALITIES),
            ("T", "print-content-optimize-default", K, "auto"),
            ("T", "print-content-optimize-supported", K, ["auto", "graphics", "photo", "text",
                                                          "text-and-graphics"]),
            ("T", "print-rendering-intent-default", K, "auto"),
            ("T", "print-rendering-intent-supported", K, ["auto", "perceptual"]),
            ("T", "printer-resolution-default", ipp.TAG_RESOLUTION, RESOLUTIONS[-1]),
            ("T", "printer-resolution-supported", ipp.TAG_RESOLUTION, RESOLUTIONS),
            ("T", "output-bin-default", K, "face-down"),
            ("T", "output-bin-supported", K, BINS),
            ("T", "job-creation-attributes-supported", K,
             ["copies", "finishings", "media", "media-col", "orientation-requested", "output-bin",
              "page-ranges", "print-color-mode", "print-content-optimize", "print-quality",
              "print-rendering-intent", "printer-resolution", "sides"]),
        ]
        out = []
        names = set()
        for kind, name, tag, values in rows:
            if name in self.removed:
                continue
            names.add(name)
            if name in self.extra:
                out.append((kind, self.extra[name]))
                continue
            if not isinstance(values, list):
                values = [values]
            out.append((kind, ipp.Attribute(ipp.TAG_PRINTER, name, [(tag, v) for v in values])))
        for name, a in self.extra.items():
            if name not in names and name not in self.removed:
                out.append(("D", a))
        return out


def _kind_wanted(kind, name, want):
    """True when an attribute of that kind is asked for by want (None: all
    but the media database)."""
    if want is None:
        return kind != "DB"
    if name in want:
        return True
    if kind == "DB":
        return False
    if "all" in want:
        return True
    return ("job-template" in want and kind == "T") or \
        ("printer-description" in want and kind == "D")


def _requested(req):
    """The requested-attributes names (None when absent)."""
    a = refops._attr(req, "requested-attributes", (ipp.TAG_KEYWORD, ipp.TAG_NAME))
    return None if a is None else set(a.plain())


def _printer_uri_ok(ctx, req, printer):
    """Check printer-uri (required) names this printer; refuses otherwise."""
    uri = refops._value(req, "printer-uri", (ipp.TAG_URI,), required=True)
    path = refops._uri_path(uri)
    if path is None or path.rstrip("/") != printer.resource:
        raise refops._Refuse(refops.NOT_FOUND, "\"%s\" is not this printer" % uri)


def _job_uri(ctx, printer, job_id):
    """job-uri of a job of the printer."""
    return "ipp://%s%s/%d" % (ctx.host, urllib.parse.quote(printer.resource), job_id)


def _queued(printer):
    """Jobs not yet finished."""
    return sum(1 for j in printer.jobs.values() if j.state in rs.ACTIVE_JOB_STATES)


def op_get_printer_attributes(ctx, req, reply, printer):
    """Get-Printer-Attributes: the attributes requested (all but
    media-col-database when none are); document-format is accepted."""
    want = _requested(req)
    fmt = refops._value(req, "document-format", (ipp.TAG_MIMETYPE,))
    if fmt is not None and fmt not in FORMATS:
        raise refops._Refuse(refops.DOCUMENT_FORMAT, "Unsupported document-format \"%s\"" % fmt)
    attrs = [a for kind, a in printer.attributes(ctx, _queued(printer))
             if _kind_wanted(kind, a.name, want)]
    reply.add_encoded_group(ipp.TAG_PRINTER, b"".join(ipp.encode_attribute(a) for a in attrs))


def _resolution_supported(value):
    """True for a listed printer-resolution."""
    return isinstance(value, tuple) and tuple(value) in RESOLUTIONS


def _media_col_supported(value):
    """True for a media-col whose size and names the printer knows."""
    members = {m.name: m for m in value} if isinstance(value, list) else {}
    size = members.get("media-size")
    if size is not None:
        inner = {m.name: m.first() for m in size.first() or []}
        if not any((inner.get("x-dimension"), inner.get("y-dimension")) == (w, l)
                   for _, w, l in SIZES):
            return False
    checks = (("media-size-name", [s[0] for s in SIZES]), ("media-source", SOURCES),
              ("media-type", TYPES))
    for name, allowed in checks:
        m = members.get(name)
        if m is not None and m.first() not in allowed:
            return False
    return True


# Job-template attributes the printer checks: name -> (tags, one value, check).
_TEMPLATE_CHECKS = {
    "copies": ((ipp.TAG_INTEGER,), True, lambda v: 1 <= v <= MAX_COPIES),
    "finishings": ((ipp.TAG_ENUM,), False, lambda v: v == FINISHINGS_NONE),
    "media": ((ipp.TAG_KEYWORD, ipp.TAG_NAME), True, lambda v: v in [s[0] for s in SIZES]),
    "media-col": ((ipp.TAG_BEGIN_COLLECTION,), True, _media_col_supported),
    "orientation-requested": ((ipp.TAG_ENUM,), True, lambda v: v in ORIENTATIONS),
    "output-bin": ((ipp.TAG_KEYWORD, ipp.TAG_NAME), True, lambda v: v in BINS),
    "page-ranges": ((ipp.TAG_RANGE,), False, lambda v: 1 <= v[0] <= v[1]),
    "print-color-mode": ((ipp.TAG_KEYWORD,), True, lambda v: v in COLOR_MODES),
    "print-quality": ((ipp.TAG_ENUM,), True, lambda v: v in QUALITIES),
    "printer-resolution": ((ipp.TAG_RESOLUTION,), True, _resolution_supported),
    "sides": ((ipp.TAG_KEYWORD,), True, lambda v: v in SIDES),
}


def _check_job(ctx, req, reply, printer):
    """Check a job request's format and job-template attributes; returns
    the attributes kept.  With ipp-attribute-fidelity true an unsupported
    value refuses the request, else it is left out and the status says so."""
    if not printer.accepting:
        raise refops._Refuse(refops.NOT_ACCEPTING, "\"%s\" is not accepting jobs" % printer.name)
    fmt = refops._value(req, "document-format", (ipp.TAG_MIMETYPE,))
    if fmt is not None and fmt not in FORMATS:
        raise refops._Refuse(refops.DOCUMENT_FORMAT, "Unsupported document-format \"%s\"" % fmt)
    compression = refops._value(req, "compression", (ipp.TAG_KEYWORD,), "none")
    if compression not in ("none", "gzip"):
        raise refops._Refuse(refops.COMPRESSION, "Unsupported compression \"%s\"" % compression)
    fidelity = refops._value(req, "ipp-attribute-fidelity", (ipp.TAG_BOOLEAN,), False)
    kept, bad = [], []
    for tag, group in req.groups:
        if tag != ipp.TAG_JOB:
            continue
        for a in group:
            check = _TEMPLATE_CHECKS.get(a.name)
            if check is None:
                kept.append(a)
                continue
            tags, single, ok = check
            if any(t not in tags for t, _ in a.values) or (single and len(a.values) != 1) or \
                    not all(ok(v) for _, v in a.values):
                bad.append(a)
            else:
                kept.append(a)
    if bad:
        unsupported = [ipp.Attribute(ipp.TAG_UNSUPPORTED_GROUP, a.name, a.values) for a in bad]
        if fidelity:
            raise refops._Refuse(refops.ATTRIBUTES, "Unsupported value of %s"
                                 % ", ".join(a.name for a in bad), unsupported)
        reply.status = refops.OK_IGNORED
        reply.message = "Unsupported attributes were ignored"
        reply.add_encoded_group(ipp.TAG_UNSUPPORTED_GROUP,
                                b"".join(ipp.encode_attribute(a) for a in unsupported))
    return kept


def _job_group(ctx, printer, job, want):
    """The encoded job group of a job."""
    b = refops._Builder(ipp.TAG_JOB, want)
    b.add("job-id", ipp.TAG_INTEGER, job.id)
    b.add("job-uri", ipp.TAG_URI, _job_uri(ctx, printer, job.id))
    b.add("job-printer-uri", ipp.TAG_URI, "ipp://%s%s" % (ctx.host,
                                                          urllib.parse.quote(printer.resource)))
    b.add("job-name", ipp.TAG_NAME, job.name)
    b.add("job-originating-user-name", ipp.TAG_NAME, job.user)
    b.add("job-state", ipp.TAG_ENUM, job.state)
    reason = refops.JOB_STATE_REASONS.get(job.state, "none")
    if job.state == rs.JOB_PENDING and not job.complete:
        reason = "job-incoming"
    b.add("job-state-reasons", ipp.TAG_KEYWORD, reason)
    b.add("job-k-octets", ipp.TAG_INTEGER, job.k_octets)
    b.add("document-format", ipp.TAG_MIMETYPE, job.format)
    b.add("number-of-documents", ipp.TAG_INTEGER, len(job.documents))
    b.add("time-at-creation", ipp.TAG_INTEGER, max(1, job.created - int(printer.started) + 1))
    b.add("job-printer-up-time", ipp.TAG_INTEGER, max(1, int(time.time() - printer.started) + 1))
    for name, t in (("time-at-processing", job.processing), ("time-at-completed", job.completed)):
        if t is None:
            b.add(name, ipp.TAG_NOVALUE, b"")
        else:
            b.add(name, ipp.TAG_INTEGER, max(1, t - int(printer.started) + 1))
    for a in job.attrs:
        b.add_attr(a)
    return b.encoded()


def _finish(job):
    """The printer prints at once: the job is completed."""
    now = int(time.time())
    job.processing = job.processing or now
    job.completed = now
    job.state = rs.JOB_COMPLETED
    job.touch()


def _new_job(ctx, req, reply, printer, with_document):
    """A new job from Print-Job or Create-Job."""
    attrs = _check_job(ctx, req, reply, printer)
    user = refops._user(ctx, req)
    doc = refops._document(req) if with_document else None
    name = refops._value(req, "job-name", refops.NAME_TAGS) or \
        (doc[2] if doc and doc[2] else "Untitled")
    job = EverywhereJob(printer.next_job_id, printer.name, name, user)
    printer.next_job_id += 1
    job.attrs = attrs
    if doc is not None:
        job.documents.append(rs.Document(doc[0], doc[1], doc[2]))
        job.format = doc[1]
        job.k_octets = (len(doc[0]) + 1023) // 1024
        _finish(job)
    else:
        job.complete = False
    printer.jobs[job.id] = job
    reply.add_encoded_group(ipp.TAG_JOB, _job_group(
        ctx, printer, job, {"job-id", "job-uri", "job-state", "job-state-reasons"}))


def op_print_job(ctx, req, reply, printer):
    """Print-Job: a job with the request's document, printed at once."""
    _new_job(ctx, req, reply, printer, True)


def op_create_job(ctx, req, reply, printer):
    """Create-Job: a job that waits for its document."""
    _new_job(ctx, req, reply, printer, False)


def op_validate_job(ctx, req, reply, printer):
    """Validate-Job: the checks of Print-Job without a job."""
    _check_job(ctx, req, reply, printer)


def _target_job(ctx, req, printer):
    """The job named by job-id (with printer-uri) or job-uri; refuses otherwise."""
    uri = refops._value(req, "job-uri", (ipp.TAG_URI,))
    if uri is not None:
        path = refops._uri_path(uri) or ""
        head, _, tail = path.rpartition("/")
        job_id = int(tail) if head == printer.resource and tail.isdigit() else None
    else:
        _printer_uri_ok(ctx, req, printer)
        job_id = refops._value(req, "job-id", (ipp.TAG_INTEGER,), required=True)
    job = printer.jobs.get(job_id)
    if job is None:
        raise refops._Refuse(refops.NOT_FOUND, "No job %s" % job_id)
    return job


def op_send_document(ctx, req, reply, printer):
    """Send-Document: the one document of a job made by Create-Job."""
    job = _target_job(ctx, req, printer)
    last = refops._value(req, "last-document", (ipp.TAG_BOOLEAN,), required=True)
    if job.complete or job.state not in rs.ACTIVE_JOB_STATES:
        raise refops._Refuse(refops.NOT_POSSIBLE, "Job %d does not accept more documents" % job.id)
    data, fmt, name = refops._document(req)
    if fmt not in FORMATS:
        raise refops._Refuse(refops.DOCUMENT_FORMAT, "Unsupported document-format \"%s\"" % fmt)
    if data or not last:
        job.documents.append(rs.Document(data, fmt, name))
        job.format = fmt
        job.k_octets = (sum(d.length for d in job.documents) + 1023) // 1024
    job.complete = bool(last)
    if last:
        _finish(job)
    job.touch()
    reply.add_encoded_group(ipp.TAG_JOB, _job_group(
        ctx, printer, job, {"job-id", "job-uri", "job-state", "job-state-reasons"}))


def op_get_jobs(ctx, req, reply, printer):
    """Get-Jobs: which-jobs, my-jobs, limit; job-id and job-uri unless
    others are requested."""
    _printer_uri_ok(ctx, req, printer)
    which = refops._value(req, "which-jobs", (ipp.TAG_KEYWORD,), "not-completed")
    if which not in refops.WHICH_JOBS:
        raise refops._Refuse(refops.ATTRIBUTES, "Unsupported which-jobs \"%s\"" % which,
                             [ipp.Attribute(ipp.TAG_UNSUPPORTED_GROUP, "which-jobs",
                                            [(ipp.TAG_KEYWORD, which)])])
    mine = refops._value(req, "my-jobs", (ipp.TAG_BOOLEAN,), False)
    user = refops._user(ctx, req)
    limit = refops._limit(req)
    want = _requested(req)
    if want is None:
        want = {"job-id", "job-uri"}
    elif "all" in want or "job-description" in want:
        want = None
    jobs = [j for j in sorted(printer.jobs.values(), key=lambda j: j.id, reverse=True)
            if j.state in refops.WHICH_JOBS[which] and (not mine or j.user == user)]
    for job in jobs[:limit]:
        reply.add_encoded_group(ipp.TAG_JOB, _job_group(ctx, printer, job, want))


def op_get_job_attributes(ctx, req, reply, printer):
    """Get-Job-Attributes of one job."""
    job = _target_job(ctx, req, printer)
    want = _requested(req)
    if want is not None and ("all" in want or "job-description" in want):
        want = None
    reply.add_encoded_group(ipp.TAG_JOB, _job_group(ctx, printer, job, want))


def op_cancel_job(ctx, req, reply, printer):
    """Cancel-Job: only a job that has not finished."""
    job = _target_job(ctx, req, printer)
    if job.state not in rs.ACTIVE_JOB_STATES:
        raise refops._Refuse(refops.NOT_POSSIBLE, "Job %d is already finished" % job.id)
    job.state = rs.JOB_CANCELLED
    job.completed = int(time.time())
    job.touch()


HANDLERS = {0x0002: op_print_job, 0x0004: op_validate_job, 0x0005: op_create_job,
            0x0006: op_send_document, 0x0008: op_cancel_job, 0x0009: op_get_job_attributes,
            0x000A: op_get_jobs, 0x000B: op_get_printer_attributes}


def handle(ctx, req, printer):
    """Carry out one request posted to the printer's resource; returns its
    Reply (errors become IPP status codes)."""
    reply = refops.Reply(req.request_id if req.request_id > 0 else 1)
    if req.version in VERSIONS:
        reply.version = req.version
    try:
        if req.version not in VERSIONS:
            raise refops._Refuse(refops.VERSION_NOT_SUPPORTED,
                                 "IPP version %d.%d is not supported" % req.version)
        refops.check_request_head(req)
        reply.language = req.groups[0][1][1].first() or "en"
        handler = HANDLERS.get(req.code)
        if handler is None:
            raise refops._Refuse(refops.OPERATION_NOT_SUPPORTED,
                                 "Operation %s is not supported" % ipp.operation_name(req.code))
        if req.code == 0x000B or req.code in (0x0002, 0x0004, 0x0005):
            _printer_uri_ok(ctx, req, printer)
        with ctx.state.lock:
            handler(ctx, req, reply, printer)
    except refops._Refuse as e:
        reply.fail(e.status, e.message)
        reply.groups = [(ipp.TAG_UNSUPPORTED_GROUP, e.unsupported)] if e.unsupported else []
    return reply
