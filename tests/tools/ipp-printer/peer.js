// An IPP printer written by others (the npm package ipp-printer), for the
// tests that run the client library's exchange against a server that is
// not ours.  It listens on 127.0.0.1 only, on a free port, and prints one
// JSON object a line on standard output: {"port": N} once it listens, then
// {"job": ID, "name": ..., "length": BYTES, "sha256": HEX} for each document
// it received.  It ends when its standard input closes (the test ended).
//
//   node peer.js [printer-name]
'use strict'

const crypto = require('crypto')
const http = require('http')
const path = require('path')

// The package announces the printer on the local network by multicast
// DNS; the tests reach it on the loopback address alone, so the announcer
// is replaced by one that does nothing (and never opens a socket).
const announcer = path.join(__dirname, 'node_modules', 'bonjour', 'index.js')
require.cache[announcer] = {
  id: announcer,
  filename: announcer,
  loaded: true,
  exports: function () {
    return { publish () {}, unpublishAll () {}, destroy () {} }
  }
}

const Printer = require('ipp-printer')

const server = http.createServer()
server.listen(0, '127.0.0.1', function () {
  const port = server.address().port
  const printer = new Printer({
    name: process.argv[2] || 'Peer',
    server: server,
    uri: 'ipp://127.0.0.1:' + port + '/',
    zeroconf: false
  })
  printer.on('job', function (job) {
    const hash = crypto.createHash('sha256')
    let length = 0
    job.on('data', function (chunk) {
      hash.update(chunk)
      length += chunk.length
    })
    job.on('end', function () {
      say({ job: job.id, name: job.name, length: length, sha256: hash.digest('hex') })
    })
  })
  say({ port: port })
})

function say (record) {
  process.stdout.write(JSON.stringify(record) + '\n')
}

process.stdin.on('end', function () { process.exit(0) })
process.stdin.resume()
