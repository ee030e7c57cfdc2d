// Speed of the IPP codec on the largest responses the program handles: a
// VORN-Get-Printers answer with 10,000 printers and a Get-Jobs answer with
// 100,000 jobs.  Each is decoded whole and in 64 KiB pieces, encoded, copied
// with memcpy as the floor, and decoded by the reference server's Python
// codec (tests/refserver/ippcodec.py, timed by itself and reported through
// manual time).  All report bytes processed, so the MB/s columns compare;
// Decode's counter x_memcpy is its time over memcpy's for the same bytes.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "benchpaths.h"
#include "vorn/ipp.h"

namespace {

using namespace benchpaths;

// BM_DecodePieces steps through the encoding by this many bytes, and the last piece is whatever
// remains.
const size_t PIECE_SIZE = 64 * 1024;
const char *const SERVER = "ipp://print-server.example.com:631";

// The printer attributes the program asks for, with realistic lengths.
ipp_str *buildPrintersResponse(int count)
{
  ipp_str *ipp = ippNew();
  ipp->status_code = IPP_OK;
  ipp->request_id = 1;
  ippAddString(ipp, IPP_TAG_OPERATION, IPP_TAG_CHARSET, "attributes-charset", nullptr, "utf-8");
  ippAddString(ipp, IPP_TAG_OPERATION, IPP_TAG_LANGUAGE, "attributes-natural-language", nullptr,
               "en-us");
  const char *formats[] = {"application/pdf", "application/postscript", "image/jpeg",
                           "text/plain"};
  const char *busy[] = {"media-low-warning", "toner-low-warning"};
  const char *idle[] = {"none"};
  char buf[256];
  for (int i = 0; i < count; i++) {
    // A separator goes between two printers only, so count printers get count - 1 of them. Without
    // it, neighbouring printers, which share one group tag, would run together. The first needs
    // none because the operation attributes before it carry a different tag.
    if (i)
      ippAddSeparator(ipp);
    snprintf(buf, sizeof(buf), "%s/printers/printer-%05d", SERVER, i);
    ippAddString(ipp, IPP_TAG_PRINTER, IPP_TAG_URI, "printer-uri-supported", nullptr, buf);
    snprintf(buf, sizeof(buf), "printer-%05d", i);
    ippAddString(ipp, IPP_TAG_PRINTER, IPP_TAG_NAME, "printer-name", nullptr, buf);
    // State, message and reasons all follow i % 3. Printer 3 gets state 3, "Ready to print." and
    // the single reason "none"; printer 4 gets state 4, "Printing page 4 of 12" and both warnings.
    ippAddInteger(ipp, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", 3 + i % 3);
    ippAddBoolean(ipp, IPP_TAG_PRINTER, "printer-is-accepting-jobs", i % 7 != 0);
    snprintf(buf, sizeof(buf), "Building %d, floor %d, room %03d", i % 9, i % 5, i % 400);
    ippAddString(ipp, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-location", nullptr, buf);
    snprintf(buf, sizeof(buf), "Colour laser printer of the accounts department, queue %d", i);
    ippAddString(ipp, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-info", nullptr, buf);
    ippAddString(ipp, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-make-and-model", nullptr,
                 "Generic PostScript Laser Printer 9000 Series");
    ippAddInteger(ipp, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-type", 0x0080501C);
    // The format itself is chosen here; "Ready to print." has no conversion, so the extra argument
    // is ignored. The page is never 0, as a multiple of 12 is also a multiple of 3 and takes the
    // other text.
    snprintf(buf, sizeof(buf), i % 3 ? "Printing page %d of 12" : "Ready to print.", i % 12);
    ippAddString(ipp, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-state-message", nullptr, buf);
    // The count passed must match the array chosen: 2 for busy, 1 for idle. The 4 for formats
    // below is tied to its array in the same way.
    if (i % 3)
      ippAddStrings(ipp, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "printer-state-reasons", 2, nullptr,
                    busy);
    else
      ippAddStrings(ipp, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "printer-state-reasons", 1, nullptr,
                    idle);
    ippAddStrings(ipp, IPP_TAG_PRINTER, IPP_TAG_MIMETYPE, "document-format-supported", 4,
                  nullptr, formats);
  }
  return ipp;
}

// Builds the jobs the way the printers are built, with a separator between neighbours and each
// value derived from i, so every run encodes the same message.
ipp_str *buildJobsResponse(int count)
{
  ipp_str *ipp = ippNew();
  ipp->status_code = IPP_OK;
  ipp->request_id = 1;
  ippAddString(ipp, IPP_TAG_OPERATION, IPP_TAG_CHARSET, "attributes-charset", nullptr, "utf-8");
  ippAddString(ipp, IPP_TAG_OPERATION, IPP_TAG_LANGUAGE, "attributes-natural-language", nullptr,
               "en-us");
  char buf[256];
  for (int i = 0; i < count; i++) {
    if (i)
      ippAddSeparator(ipp);
    snprintf(buf, sizeof(buf), "Quarterly report %d (final).pdf", i);
    ippAddString(ipp, IPP_TAG_JOB, IPP_TAG_NAME, "job-name", nullptr, buf);
    ippAddInteger(ipp, IPP_TAG_JOB, IPP_TAG_INTEGER, "job-id", i + 1);
    // Runs through 3 to 9, the seven job states of IPP, so job-id 1 has state 3, job-id 7 state 9
    // and job-id 8 state 3 again.
    ippAddInteger(ipp, IPP_TAG_JOB, IPP_TAG_ENUM, "job-state", 3 + i % 7);
    snprintf(buf, sizeof(buf), "%s/jobs/%d", SERVER, i + 1);
    ippAddString(ipp, IPP_TAG_JOB, IPP_TAG_URI, "job-uri", nullptr, buf);
    // The modulus matches the 10,000 printers that corpus() asks for, so each job names a printer
    // URI found in the other message. Change both numbers together.
    snprintf(buf, sizeof(buf), "%s/printers/printer-%05d", SERVER, i % 10000);
    ippAddString(ipp, IPP_TAG_JOB, IPP_TAG_URI, "job-printer-uri", nullptr, buf);
    snprintf(buf, sizeof(buf), "user%03d", i % 500);
    ippAddString(ipp, IPP_TAG_JOB, IPP_TAG_NAME, "job-originating-user-name", nullptr, buf);
    ippAddString(ipp, IPP_TAG_JOB, IPP_TAG_MIMETYPE, "document-format", nullptr,
                 i % 4 ? "application/pdf" : "application/postscript");
    ippAddInteger(ipp, IPP_TAG_JOB, IPP_TAG_INTEGER, "job-k-octets", 10 + i % 5000);
  }
  return ipp;
}

// One benchmark input: the message and its encoding, built once.
struct Corpus {
  // Also serves as the "already built" mark in corpus(). It is kept until the process ends,
  // because BM_Encode encodes it again and again.
  ipp_str *msg = nullptr;
  std::vector<unsigned char> bytes;
};

// which is used as an index unchecked and must be 0 or 1. The benchmarks call this before their
// timed loop, so the costly first build is not measured, and the reference stays valid because the
// array is static.
const Corpus &corpus(int which)
{
  static Corpus corpora[2];
  Corpus &c = corpora[which];
  if (!c.msg) {
    c.msg = which == 0 ? buildPrintersResponse(10000) : buildJobsResponse(100000);
    size_t len = 0;
    unsigned char *buf = ippEncode(c.msg, &len);
    // The vector takes its own copy, so the buffer from ippEncode can be released with free()
    // straight away.
    c.bytes.assign(buf, buf + len);
    free(buf);
  }
  return c;
}

const char *corpusName(int which)
{
  return which == 0 ? "printers" : "jobs";
}

// Seconds of the fastest of a number of runs of what.
double fastest(const std::function<void()> &what, int runs)
{
  double best = 1e9;
  for (int i = 0; i < runs; i++) {
    auto t0 = std::chrono::steady_clock::now();
    what();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

// The floor and the decode of a corpus timed side by side for the counter
// x_memcpy (the fastest of several runs each, as the machine is shared).
double memcpySeconds(const Corpus &c)
{
  std::vector<unsigned char> copy(c.bytes.size(), 1);
  return fastest([&] {
    memcpy(copy.data(), c.bytes.data(), c.bytes.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }, 200);
}

double decodeSeconds(const Corpus &c)
{
  return fastest([&] { ippDelete(ippDecode(c.bytes.data(), c.bytes.size(), nullptr, nullptr, 0)); }, 30);
}

void BM_Decode(benchmark::State &state)
{
  const Corpus &c = corpus((int)state.range(0));
  state.SetLabel(corpusName((int)state.range(0)));
  size_t memory = 0;
  for (auto _ : state) {
    ipp_str *msg = ippDecode(c.bytes.data(), c.bytes.size(), nullptr, nullptr, 0);
    if (!msg) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(msg);
    memory = ippMemorySize(msg);
    ippDelete(msg);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)c.bytes.size());
  state.counters["wire_MiB"] = (double)c.bytes.size() / (1 << 20);
  state.counters["memory_MiB"] = (double)memory / (1 << 20);
  state.counters["x_memcpy"] = decodeSeconds(c) / memcpySeconds(c);
}

// Feeds the same bytes as BM_Decode through the incremental decoder, with a new decoder for each
// iteration.
void BM_DecodePieces(benchmark::State &state)
{
  const Corpus &c = corpus((int)state.range(0));
  state.SetLabel(corpusName((int)state.range(0)));
  for (auto _ : state) {
    ipp_decoder_t *d = ippDecoderNew(0);
    ipp_decode_t status = IPP_DECODE_MORE;
    // Stops at the end of the input or as soon as the decoder is finished or fails. An input of
    // 150,000 bytes would go in as 65,536, 65,536 and 18,928 bytes.
    for (size_t pos = 0; pos < c.bytes.size() && status == IPP_DECODE_MORE; pos += PIECE_SIZE) {
      size_t n = std::min(PIECE_SIZE, c.bytes.size() - pos);
      status = ippDecoderFeed(d, c.bytes.data() + pos, n, nullptr);
    }
    // IPP_DECODE_MORE after the last piece also counts as a failure, since the message should be
    // complete by then.
    if (status != IPP_DECODE_DONE) {
      state.SkipWithError("decode failed");
      ippDecoderDelete(d);
      break;
    }
    // The message taken out of the decoder is deleted separately from the decoder itself.
    ippDelete(ippDecoderTake(d));
    ippDecoderDelete(d);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)c.bytes.size());
}

// The result buffer is allocated and freed in each iteration, so both are part of the time.
void BM_Encode(benchmark::State &state)
{
  const Corpus &c = corpus((int)state.range(0));
  state.SetLabel(corpusName((int)state.range(0)));
  for (auto _ : state) {
    size_t len = 0;
    unsigned char *buf = ippEncode(c.msg, &len);
    benchmark::DoNotOptimize(buf);
    free(buf);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)c.bytes.size());
}

// The floor: copying the same bytes into a buffer that is already mapped.
void BM_Memcpy(benchmark::State &state)
{
  const Corpus &c = corpus((int)state.range(0));
  state.SetLabel(corpusName((int)state.range(0)));
  // Filling the vector writes to its pages before the loop, which keeps the page faults out of the
  // timing.
  std::vector<unsigned char> copy(c.bytes.size(), 1);
  for (auto _ : state) {
    memcpy(copy.data(), c.bytes.data(), c.bytes.size());
    // Together with ClobberMemory this makes the compiler treat the copied bytes as used;
    // otherwise it could drop the memcpy.
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)c.bytes.size());
}

// Seconds one decode took in the reference decoder, or a negative number
// when it could not be run (the reason in why).
double referenceDecodeSeconds(const Corpus &c, int iterations, std::string &why)
{
  // Must be a writable array, as mkstemp puts the real name in place of the X's.
  char path[] = "/tmp/bench-ipp-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) {
    why = "cannot create a temporary file";
    return -1;
  }
  // A short write counts as a failure: the decoder is not run, but the file is still removed
  // below.
  bool written = write(fd, c.bytes.data(), c.bytes.size()) == (ssize_t)c.bytes.size();
  close(fd);
  // Error output is merged into the pipe so that a Python failure ends up in why.
  std::string cmd = "python3 '" + sourceDir() + "/tests/refserver/ippcodec.py' --bench-decode '" +
                    path + "' --iterations " + std::to_string(iterations) + " 2>&1";
  std::string out;
  if (written) {
    FILE *p = popen(cmd.c_str(), "r");
    char buf[512];
    size_t n;
    // Reads to the end of the output before pclose waits for the child. If popen failed, out stays
    // empty and why shows the command instead.
    while (p && (n = fread(buf, 1, sizeof(buf), p)) > 0)
      out.append(buf, n);
    if (p && pclose(p) != 0)
      out = "failed: " + out;
  }
  // Only now, because the child opens the file by its name.
  unlink(path);
  size_t at = out.find("\"seconds\":");
  if (!written || at == std::string::npos) {
    why = "reference decoder: " + (out.empty() ? cmd : out);
    return -1;
  }
  // atof skips blanks and stops after the number. The figure is taken as the total of all decodes:
  // 4.5 with 3 iterations gives 1.5.
  return atof(out.c_str() + at + strlen("\"seconds\":")) / iterations;
}

void BM_ReferenceDecode(benchmark::State &state)
{
  const Corpus &c = corpus((int)state.range(0));
  state.SetLabel(std::string(corpusName((int)state.range(0))) + ", python");
  for (auto _ : state) {
    std::string why;
    double seconds = referenceDecodeSeconds(c, (int)state.range(1), why);
    if (seconds < 0) {
      state.SkipWithError(why.c_str());
      break;
    }
    // Time per decode, which fits the byte count below of one message per iteration, however many
    // decodes the script ran.
    state.SetIterationTime(seconds);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)c.bytes.size());
}

// The arguments are the indexes corpus() accepts: 0 for printers, 1 for jobs.
BENCHMARK(BM_Decode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePieces)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// Each run of the Python decoder times several decodes itself; one run per
// corpus is enough for a figure and keeps the benchmark within minutes.
BENCHMARK(BM_ReferenceDecode)
    ->Args({0, 3})
    ->Args({1, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
