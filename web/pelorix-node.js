#!/usr/bin/env node
// The page's module run from the command line as the batch command: the same
// options, the same check of every output before anything is written, the
// same messages (under the name pelorix-node) and exit statuses, and reports
// and tables written aside and renamed into place.
//
//   node pelorix-node.js [OPTION]... INPUT...   (pelorix-node --help)
//
// The module works on the machine's own file system: every folder at its top
// is mounted at the same path (Emscripten's NODEFS), and the working folder
// is the process's, so that paths, links, hard links and renames are what
// they are. /dev and /proc stay the module's own (/dev/null is a device
// there too).
'use strict';

const fs = require('fs');
const path = require('path');

const program = 'pelorix-node';

// Every folder at the top of the machine's file system at the same path in
// the module's; a link at the top (/bin to usr/bin) as the same link.
function mountHost(FS) {
  const NODEFS = FS.filesystems.NODEFS;
  // A link's target as the machine has it: the folders are mounted where
  // they are, so it means the same inside. (NODEFS makes it relative to the
  // mount's root, which is wrong for a relative target.)
  NODEFS.node_ops.readlink = (node) => {
    try {
      return fs.readlinkSync(NODEFS.realPath(node));
    } catch (e) {
      if (!e.code) throw e;
      throw new FS.ErrnoError(NODEFS.convertNodeCode(e));
    }
  };
  hostSpecialFiles(FS, NODEFS);
  for (const name of fs.readdirSync('/')) {
    if (name === 'dev' || name === 'proc') continue;
    const where = '/' + name;
    let stat;
    try {
      stat = fs.lstatSync(where);
    } catch (e) {
      continue;
    }
    if (stat.isSymbolicLink()) {
      try {
        FS.symlink(fs.readlinkSync(where), where);
      } catch (e) {
        // the module has its own entry of that name
      }
      continue;
    }
    if (!stat.isDirectory()) continue;
    try {
      FS.mkdir(where);
    } catch (e) {
      // there already (/tmp, /home): mounted over
    }
    FS.mount(NODEFS, { root: where }, where);
  }
}

// A pipe, a socket or a device in a mounted folder as what it is: NODEFS
// takes only folders, files and links, and a report given a named pipe
// would otherwise be renamed over it instead of written into it. Opened,
// read and written through Node as a stream without positions; truncating
// one on opening does nothing, as on the machine.
function hostSpecialFiles(FS, NODEFS) {
  const failed = (e) => {
    if (!e.code) return e;
    return new FS.ErrnoError(NODEFS.convertNodeCode(e));
  };
  const streamOps = {
    open: (stream) => {
      try {
        stream.nfd = fs.openSync(NODEFS.realPath(stream.node), NODEFS.flagsForNode(stream.flags));
      } catch (e) {
        throw failed(e);
      }
    },
    close: (stream) => {
      try {
        if (stream.nfd !== undefined) fs.closeSync(stream.nfd);
      } catch (e) {
        throw failed(e);
      }
    },
    read: (stream, buffer, offset, length) => {
      if (length === 0) return 0;
      try {
        return fs.readSync(stream.nfd, Buffer.from(buffer.buffer), offset, length, null);
      } catch (e) {
        throw failed(e);
      }
    },
    write: (stream, buffer, offset, length) => {
      try {
        return fs.writeSync(stream.nfd, Buffer.from(buffer.buffer), offset, length);
      } catch (e) {
        throw failed(e);
      }
    },
    llseek: () => {
      throw new FS.ErrnoError(NODEFS.convertNodeCode({ code: 'ESPIPE' }));
    },
  };
  const createNode = NODEFS.createNode;
  NODEFS.createNode = (parent, name, mode, dev) => {
    if (FS.isDir(mode) || FS.isFile(mode) || FS.isLink(mode)) {
      return createNode(parent, name, mode, dev);
    }
    const node = FS.createNode(parent, name, mode);
    node.node_ops = NODEFS.node_ops;
    node.stream_ops = streamOps;
    node.hostSpecial = true;
    return node;
  };
  const truncate = FS.truncate;
  FS.truncate = (where, length) => {
    const node = typeof where === 'string' ? FS.lookupPath(where, { follow: true }).node : where;
    if (node.hostSpecial) return;
    truncate(where, length);
  };
}

// A write to standard output or error, whole; "" or the code of its error.
function writer(fd, bytes) {
  let at = 0;
  while (at < bytes.length) {
    try {
      at += fs.writeSync(fd, bytes, at, bytes.length - at);
    } catch (e) {
      if (e.code === 'EAGAIN') continue;  // a pipe that is full for now
      return String(e.code || 'EIO');
    }
  }
  return '';
}

// /dev/stdin, /dev/stdout and /dev/stderr as the process's own descriptors,
// byte for byte (the module's own go through its line-buffered text output).
function standardDevices(FS) {
  const devices = [['stdin', 0], ['stdout', 1], ['stderr', 2]];
  for (let i = 0; i < devices.length; ++i) {
    const [name, fd] = devices[i];
    const device = FS.makedev(66, i);
    FS.registerDevice(device, {
      open: () => {},
      close: () => {},
      read: (stream, buffer, offset, length) => {
        try {
          return fs.readSync(fd, buffer, offset, length, null);
        } catch (e) {
          if (!e.code) throw e;
          throw new FS.ErrnoError(FS.filesystems.NODEFS.convertNodeCode(e));
        }
      },
      write: (stream, buffer, offset, length) => {
        try {
          return fs.writeSync(fd, buffer, offset, length);
        } catch (e) {
          if (!e.code) throw e;
          throw new FS.ErrnoError(FS.filesystems.NODEFS.convertNodeCode(e));
        }
      },
    });
    const where = '/dev/' + name;
    try { FS.unlink(where); } catch (e) { /* not there */ }
    FS.mkdev(where, 0o666, device);
  }
}

async function main() {
  const here = __dirname;
  const createPelorix = require(path.join(here, 'pelorix.js'));
  // The module's binary handed over directly: Emscripten's loader would
  // fetch() it under Node 20.
  const module = await createPelorix({
    wasmBinary: fs.readFileSync(path.join(here, 'pelorix.wasm')),
    print: (text) => process.stdout.write(text + '\n'),
    printErr: (text) => process.stderr.write(text + '\n'),
  });
  const FS = module.FS;
  mountHost(FS);
  standardDevices(FS);
  FS.chdir(process.cwd());
  process.exitCode = module.runBatch(process.argv.slice(2), process.umask(), writer);
}

main().catch((e) => {
  // The module itself failed to start or to run: one line, no stack.
  process.stderr.write(`${program}: ${e && e.message ? e.message : e}\n`);
  process.exitCode = 1;
});
