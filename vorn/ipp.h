// IPP messages (RFC 8010 encoding, RFC 8011 model): building, finding,
// encoding and decoding requests and responses.
//
// A message owns its attributes, and every name, value and string of them;
// all of it is released by ippDelete.  Strings handed to the ippAdd*
// functions are copied.  Nothing here talks to the network.
#ifndef VORN_IPP_H
#define VORN_IPP_H

#include <stddef.h>
#include <time.h>

// Memory a decoded message may take by default: three and a half times
// what the largest listings need (100,000 jobs, 30 MiB on the wire, decode
// into 72 MiB).
#define IPP_MAX_MEMORY ((size_t)256 * 1024 * 1024)

// Delimiter (group) tags below 0x10 and value tags from 0x10 up, RFC 8010
// section 3.5.  Messages carry tags this list does not name (0x80, 0xFB);
// these enumerations are based on int so that every such value is a
// well-defined value of its type.  IPP_TAG_ZERO marks a separator attribute and, as a search
// type, means "any value tag".
typedef enum ipp_tag_e : int {
  IPP_TAG_ZERO = 0x00,
  IPP_TAG_OPERATION = 0x01,
  IPP_TAG_JOB = 0x02,
  IPP_TAG_END = 0x03,
  IPP_TAG_PRINTER = 0x04,
  IPP_TAG_UNSUPPORTED_GROUP = 0x05,
  IPP_TAG_SUBSCRIPTION = 0x06,
  IPP_TAG_EVENT_NOTIFICATION = 0x07,
  IPP_TAG_RESOURCE = 0x08,
  IPP_TAG_DOCUMENT = 0x09,
  // out-of-band values
  IPP_TAG_UNSUPPORTED_VALUE = 0x10,
  IPP_TAG_DEFAULT = 0x11,
  IPP_TAG_UNKNOWN = 0x12,
  IPP_TAG_NOVALUE = 0x13,
  IPP_TAG_NOTSETTABLE = 0x15,
  IPP_TAG_DELETEATTR = 0x16,
  IPP_TAG_ADMINDEFINE = 0x17,
  // integer values
  IPP_TAG_INTEGER = 0x21,
  IPP_TAG_BOOLEAN = 0x22,
  IPP_TAG_ENUM = 0x23,
  // octet-string values
  IPP_TAG_STRING = 0x30,          // octetString
  IPP_TAG_DATE = 0x31,            // dateTime, 11 octets
  IPP_TAG_RESOLUTION = 0x32,
  IPP_TAG_RANGE = 0x33,           // rangeOfInteger
  IPP_TAG_BEGIN_COLLECTION = 0x34,
  IPP_TAG_TEXTLANG = 0x35,        // textWithLanguage
  IPP_TAG_NAMELANG = 0x36,        // nameWithLanguage
  IPP_TAG_END_COLLECTION = 0x37,
  // character-string values
  IPP_TAG_TEXT = 0x41,            // textWithoutLanguage
  IPP_TAG_NAME = 0x42,            // nameWithoutLanguage
  IPP_TAG_KEYWORD = 0x44,
  IPP_TAG_URI = 0x45,
  IPP_TAG_URISCHEME = 0x46,
  IPP_TAG_CHARSET = 0x47,
  IPP_TAG_LANGUAGE = 0x48,        // naturalLanguage
  IPP_TAG_MIMETYPE = 0x49,
  IPP_TAG_MEMBERNAME = 0x4A,      // memberAttrName, inside collections only
  IPP_TAG_EXTENSION = 0x7F        // the first four octets of the value hold the real tag
} ipp_tag_t;

// Operation codes: RFC 8011 section 5.4 and the print service's extensions.
typedef enum ipp_op_e : int {
  IPP_PRINT_JOB = 0x0002,
  IPP_PRINT_URI = 0x0003,
  IPP_VALIDATE_JOB = 0x0004,
  IPP_CREATE_JOB = 0x0005,
  IPP_SEND_DOCUMENT = 0x0006,
  IPP_SEND_URI = 0x0007,
  IPP_CANCEL_JOB = 0x0008,
  IPP_GET_JOB_ATTRIBUTES = 0x0009,
  IPP_GET_JOBS = 0x000A,
  IPP_GET_PRINTER_ATTRIBUTES = 0x000B,
  IPP_HOLD_JOB = 0x000C,
  IPP_RELEASE_JOB = 0x000D,
  IPP_RESTART_JOB = 0x000E,
  IPP_PAUSE_PRINTER = 0x0010,
  IPP_RESUME_PRINTER = 0x0011,
  IPP_PURGE_JOBS = 0x0012,
  VORN_GET_DEFAULT = 0x4001,
  VORN_GET_PRINTERS = 0x4002,
  VORN_ADD_PRINTER = 0x4003,
  VORN_DELETE_PRINTER = 0x4004,
  VORN_GET_CLASSES = 0x4005,
  VORN_ADD_CLASS = 0x4006,
  VORN_DELETE_CLASS = 0x4007,
  VORN_ACCEPT_JOBS = 0x4008,
  VORN_REJECT_JOBS = 0x4009,
  VORN_SET_DEFAULT = 0x400A,
  VORN_GET_DEVICES = 0x400B,
  VORN_GET_PPDS = 0x400C
} ipp_op_t;

// Status codes, RFC 8011 section 13.1 (ippSucceeded tells the successful
// ones).
typedef enum ipp_status_e : int {
  IPP_OK = 0x0000,
  IPP_OK_SUBST = 0x0001,
  IPP_OK_CONFLICT = 0x0002,
  IPP_OK_MAX = 0x00FF,       // the last code of the successful class
  IPP_BAD_REQUEST = 0x0400,
  IPP_FORBIDDEN = 0x0401,
  IPP_NOT_AUTHENTICATED = 0x0402,
  IPP_NOT_AUTHORIZED = 0x0403,
  IPP_NOT_POSSIBLE = 0x0404,
  IPP_TIMEOUT = 0x0405,
  IPP_NOT_FOUND = 0x0406,
  IPP_GONE = 0x0407,
  IPP_REQUEST_ENTITY = 0x0408,
  IPP_REQUEST_VALUE = 0x0409,
  IPP_DOCUMENT_FORMAT = 0x040A,
  IPP_ATTRIBUTES = 0x040B,
  IPP_URI_SCHEME = 0x040C,
  IPP_CHARSET = 0x040D,
  IPP_CONFLICT = 0x040E,
  IPP_COMPRESSION_NOT_SUPPORTED = 0x040F,
  IPP_COMPRESSION_ERROR = 0x0410,
  IPP_DOCUMENT_FORMAT_ERROR = 0x0411,
  IPP_DOCUMENT_ACCESS_ERROR = 0x0412,
  IPP_INTERNAL_ERROR = 0x0500,
  IPP_OPERATION_NOT_SUPPORTED = 0x0501,
  IPP_SERVICE_UNAVAILABLE = 0x0502,
  IPP_VERSION_NOT_SUPPORTED = 0x0503,
  IPP_DEVICE_ERROR = 0x0504,
  IPP_TEMPORARY_ERROR = 0x0505,
  IPP_NOT_ACCEPTING = 0x0506,
  IPP_PRINTER_BUSY = 0x0507,
  IPP_ERROR_JOB_CANCELLED = 0x0508,
  IPP_MULTIPLE_JOBS_NOT_SUPPORTED = 0x0509,
  // The library's own statuses, never on the wire: the caller cancelled the
  // request (vornCancel); an answer was larger than the caller's bound.
  VORN_CANCELLED = 0x1000,
  VORN_TOO_LARGE = 0x1001
} ipp_status_t;

// Whether a status code is one of the successful ones (0x0000 to 0x00FF,
// RFC 8011 appendix B): everything else, redirection included, failed.
inline int ippSucceeded(int status)
{
  return status >= IPP_OK && status <= IPP_OK_MAX;
}

typedef enum ipp_res_e : int {
  IPP_RES_PER_INCH = 3,
  IPP_RES_PER_CM = 4
} ipp_res_t;

// "job-state" values, RFC 8011 section 5.3.7.  Pending, held, processing
// and stopped jobs are active (which-jobs "not-completed"); cancelled,
// aborted and completed ones are finished (which-jobs "completed").
typedef enum ipp_jstate_e : int {
  IPP_JOB_PENDING = 3,
  IPP_JOB_HELD = 4,         // pending-held
  IPP_JOB_PROCESSING = 5,
  IPP_JOB_STOPPED = 6,      // processing-stopped
  IPP_JOB_CANCELLED = 7,    // canceled
  IPP_JOB_ABORTED = 8,
  IPP_JOB_COMPLETED = 9
} ipp_jstate_t;

// "printer-state" values, RFC 8011 section 5.4.11.
typedef enum ipp_pstate_e : int {
  IPP_PRINTER_IDLE = 3,
  IPP_PRINTER_PROCESSING = 4,
  IPP_PRINTER_STOPPED = 5
} ipp_pstate_t;

// How grave a "printer-state-reasons" keyword is, from its suffix (RFC 8011
// section 5.4.12): "-report", "-warning", "-error"; a keyword without one
// counts as an error, "none" as no reason.
typedef enum ipp_severity_e : int {
  IPP_SEVERITY_NONE = 0,
  IPP_SEVERITY_REPORT = 1,
  IPP_SEVERITY_WARNING = 2,
  IPP_SEVERITY_ERROR = 3
} ipp_severity_t;

// "marker-levels" values below 0 (PWG 5100.13, with the meanings of RFC
// 3805's prtMarkerSuppliesLevel); 0 to 100 are percent.
typedef enum ipp_marker_level_e : int {
  IPP_MARKER_LEVEL_OTHER = -1,     // other, or no restriction
  IPP_MARKER_LEVEL_UNKNOWN = -2,
  IPP_MARKER_LEVEL_SOME = -3       // some remains, how much is not known
} ipp_marker_level_t;

struct ipp_str;

// One value.  Which member is valid follows from the value's tag:
// integer and enum: integer; boolean: boolean; dateTime: date;
// resolution: resolution; rangeOfInteger: range; every character-string tag
// and the *WithLanguage tags: string (language is set only for the
// *WithLanguage tags); begCollection: collection; octetString, out-of-band
// values carrying data and unknown tags: unknown.
typedef union ipp_value_u {
  int integer;
  char boolean;
  unsigned char date[11];
  struct {
    int xres, yres;
    ipp_res_t units;
  } resolution;
  struct {
    int lower, upper;
  } range;
  struct {
    char *language;   // natural language of textWithLanguage/nameWithLanguage, else null
    char *text;
  } string;
  struct {
    int length;
    void *data;
  } unknown;
  struct ipp_str *collection;
} ipp_value_t;

// One attribute.  A separator (name null, group_tag IPP_TAG_ZERO) stands
// between two groups: decoded messages get one at every delimiter tag after
// the first, with value_tag set to that delimiter, so that consecutive
// groups of the same kind (one printer after another) stay apart.
typedef struct ipp_attribute_s {
  struct ipp_attribute_s *next;
  ipp_tag_t group_tag;
  ipp_tag_t value_tag;      // tag of the first value
  char *name;
  int num_values;
  ipp_value_t *values;
  ipp_tag_t *value_tags;    // per-value tags when they differ (1setOf mixed types), else null
} ipp_attribute_t;

// An IPP message.  For a request set operation_id and request_id (1 in this
// system); a response carries status_code instead.
typedef struct ipp_str {
  unsigned char version[2];  // major, minor; new messages are IPP/1.1
  union {
    int operation_id;
    int status_code;
  };
  int request_id;
  ipp_attribute_t *attrs;    // first attribute, in message order
  ipp_attribute_t *last;
  ipp_attribute_t *current;  // cursor of ippFindAttribute/ippFindNextAttribute
  struct ipp_arena_s *arena; // memory of the attributes and their values
} ipp_str;

// A new empty message (IPP/1.1, id 0), or null when memory runs out.
ipp_str *ippNew(void);
// A new request with the operation and request id 1.
ipp_str *ippNewRequest(ipp_op_t op);
// Release the message and everything it holds; null is ignored.
void ippDelete(ipp_str *ipp);

// Add attributes at the end of the message.  Each returns the new attribute
// (owned by the message) or null when an argument is invalid or memory runs
// out.  language is used only with the *WithLanguage tags.
ipp_attribute_t *ippAddString(ipp_str *ipp, ipp_tag_t group, ipp_tag_t type,
                              const char *name, const char *language, const char *value);
ipp_attribute_t *ippAddStrings(ipp_str *ipp, ipp_tag_t group, ipp_tag_t type,
                               const char *name, int num_values, const char *language,
                               const char *const *values);
ipp_attribute_t *ippAddInteger(ipp_str *ipp, ipp_tag_t group, ipp_tag_t type,
                               const char *name, int value);
ipp_attribute_t *ippAddIntegers(ipp_str *ipp, ipp_tag_t group, ipp_tag_t type,
                                const char *name, int num_values, const int *values);
ipp_attribute_t *ippAddBoolean(ipp_str *ipp, ipp_tag_t group, const char *name, char value);
ipp_attribute_t *ippAddBooleans(ipp_str *ipp, ipp_tag_t group, const char *name,
                                int num_values, const char *values);
ipp_attribute_t *ippAddDate(ipp_str *ipp, ipp_tag_t group, const char *name,
                            const unsigned char value[11]);
ipp_attribute_t *ippAddResolution(ipp_str *ipp, ipp_tag_t group, const char *name,
                                  ipp_res_t units, int xres, int yres);
ipp_attribute_t *ippAddRange(ipp_str *ipp, ipp_tag_t group, const char *name,
                             int lower, int upper);
ipp_attribute_t *ippAddOctetString(ipp_str *ipp, ipp_tag_t group, const char *name,
                                   const void *data, int length);
// The collection value is copied; the caller keeps (and deletes) value.
ipp_attribute_t *ippAddCollection(ipp_str *ipp, ipp_tag_t group, const char *name,
                                  const ipp_str *value);
// An out-of-band value (IPP_TAG_UNSUPPORTED_VALUE, IPP_TAG_UNKNOWN, ...).
ipp_attribute_t *ippAddOutOfBand(ipp_str *ipp, ipp_tag_t group, ipp_tag_t type,
                                 const char *name);
// A separator: the next attribute starts a new group even if its group tag
// equals the current one.
ipp_attribute_t *ippAddSeparator(ipp_str *ipp);
// Append one more value to attr (which must be the message's last
// attribute or any attribute of it); returns the new value or null.
ipp_value_t *ippAddValue(ipp_str *ipp, ipp_attribute_t *attr, ipp_tag_t type);

// Find the first attribute called name whose value tag is type
// (IPP_TAG_ZERO: any tag); null when there is none.  ippFindNextAttribute
// continues after the last attribute found.  Both move ipp->current.
ipp_attribute_t *ippFindAttribute(ipp_str *ipp, const char *name, ipp_tag_t type);
ipp_attribute_t *ippFindNextAttribute(ipp_str *ipp, const char *name, ipp_tag_t type);
// Unlink attr from the message (its memory is released with the message).
void ippDeleteAttribute(ipp_str *ipp, ipp_attribute_t *attr);
// Tag of value i of attr (handles per-value tags).
ipp_tag_t ippValueTag(const ipp_attribute_t *attr, int i);

// Bytes of memory the message holds for its attributes and values (with
// the collections inside it); 0 for null.
size_t ippMemorySize(const ipp_str *ipp);

// Encoded size of the message in bytes.
size_t ippLength(const ipp_str *ipp);
// Encode the message; returns a malloc'd buffer of *length bytes, or null
// when memory runs out or an attribute cannot be encoded (a name or value
// longer than 32767 octets).  The caller frees the buffer.
unsigned char *ippEncode(const ipp_str *ipp, size_t *length);

// Incremental decoder: feed it the message in pieces of any size (down to one
// byte).  The decoder keeps whatever part of an item has not arrived yet.
typedef struct ipp_decoder_s ipp_decoder_t;
typedef enum ipp_decode_e {
  IPP_DECODE_MORE = 0,   // all input used, the message is not complete yet
  IPP_DECODE_DONE = 1,   // end-of-attributes seen; *consumed tells where the message ended
  IPP_DECODE_ERROR = -1  // malformed input; ippDecoderError says why
} ipp_decode_t;

// A decoder that fills a new message; max_size bounds the encoded message
// (0: 256 MiB).  Null when memory runs out.  What the decoded message may
// cost in memory is bounded too (IPP_MAX_MEMORY unless
// ippDecoderSetMemoryLimit says otherwise): a message can cost many times
// its encoded size (every one-octet group tag becomes an attribute record),
// and both bounds fail the decoding with ippDecoderTooLarge true.
ipp_decoder_t *ippDecoderNew(size_t max_size);
// Most bytes of memory the decoded message may take (see ippMemorySize);
// 0 restores IPP_MAX_MEMORY.  Set it before the first ippDecoderFeed.
void ippDecoderSetMemoryLimit(ipp_decoder_t *d, size_t bytes);
// 1 when the decoding failed because the message exceeded its size or
// memory bound (rather than being malformed), else 0.
int ippDecoderTooLarge(const ipp_decoder_t *d);
// Feed len bytes; *consumed (may be null) gets how many of them belong to the
// message (all of them unless DONE).  After DONE or ERROR further input is refused.
ipp_decode_t ippDecoderFeed(ipp_decoder_t *d, const unsigned char *data, size_t len,
                            size_t *consumed);
// A consumer of the groups of one kind (IPP_TAG_JOB, IPP_TAG_PRINTER) of a
// message while it is decoded: each group of that kind, once complete (its
// next delimiter tag has come), goes to cb as its attributes from first to
// the end of the list (a separator may come first); afterwards the group
// leaves the message and its memory is used again for the next group, so
// that a listing of 100,000 jobs never holds them all at once.  The
// attributes live only during the call.  The message taken out at the end
// holds the other groups.
typedef void (*ipp_group_cb_t)(void *data, ipp_attribute_t *first);
typedef struct ipp_group_sink_s {
  ipp_tag_t group;
  ipp_group_cb_t cb;
  void *data;
} ipp_group_sink_t;
// Hand the groups of sink->group to sink (copied; null for none).  Set it
// before the first ippDecoderFeed.
void ippDecoderSetGroupSink(ipp_decoder_t *d, const ipp_group_sink_t *sink);
// Text of the last error ("" when none); owned by the decoder.
const char *ippDecoderError(const ipp_decoder_t *d);
// Take the decoded message out of the decoder after DONE (the caller
// deletes it); null before DONE.
ipp_str *ippDecoderTake(ipp_decoder_t *d);
void ippDecoderDelete(ipp_decoder_t *d);

// Decode one whole message from a buffer.  Returns the message (caller
// deletes it) or null; on failure the reason goes into err (errlen bytes,
// may be null).  *consumed (may be null) gets the encoded length.
ipp_str *ippDecode(const unsigned char *data, size_t len, size_t *consumed,
                   char *err, size_t errlen);

// Standard names: ippErrorString(0x0406) is "client-error-not-found";
// unknown codes give "0x%04x" in a static buffer.  ippOpString,
// ippTagString, ippJobStateString and ippPrinterStateString work alike
// ("Get-Jobs", "keyword", "pending-held", "idle").
const char *ippErrorString(int status);
const char *ippOpString(int op);
const char *ippTagString(int tag);
const char *ippJobStateString(int state);
const char *ippPrinterStateString(int state);

// The severity of a printer-state-reasons keyword; with base (baselen
// bytes, may be null) also the keyword without its suffix, cut to fit
// ("toner-low-warning": IPP_SEVERITY_WARNING and "toner-low").  A null or
// empty reason is IPP_SEVERITY_NONE like "none".
ipp_severity_t ippReasonSeverity(const char *reason, char *base, size_t baselen);

// dateTime conversions (RFC 2579), in UTC.
void ippTimeToDate(time_t t, unsigned char date[11]);
time_t ippDateToTime(const unsigned char date[11]);

#endif
