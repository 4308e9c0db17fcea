// Metadata of another make: @tufjs/models writes the signed metadata of the
// release folder DIR (root 1, root 2 handing the root role to a new key,
// targets, snapshot, timestamp), each key a fresh ECDSA P-256 key signing
// with node's crypto.
//   node make.js DIR '[["archives/X.sig", {custom...}], ...]'
const fs = require('fs');
const path = require('path');
const crypto = require('crypto');
const { Metadata, Root, Timestamp, Snapshot, Targets, Key, MetaFile, TargetFile, Signature } =
  require('@tufjs/models');
const { canonicalize } = require('@tufjs/canonical-json');

const [, , dir, targetList] = process.argv;
const expires = new Date(Date.now() + 30 * 86400e3).toISOString().replace(/\.\d+Z$/, 'Z');

function newKey() {
  const { publicKey, privateKey } = crypto.generateKeyPairSync('ec', { namedCurve: 'P-256' });
  const fields = {
    keytype: 'ecdsa',
    scheme: 'ecdsa-sha2-nistp256',
    keyval: { public: publicKey.export({ type: 'spki', format: 'pem' }) },
  };
  const keyID = crypto.createHash('sha256').update(canonicalize(fields)).digest('hex');
  const key = new Key({ keyID, keyType: fields.keytype, scheme: fields.scheme, keyVal: fields.keyval });
  return { key, privateKey };
}

function sign(metadata, ...signers) {
  for (const signer of signers) {
    metadata.sign(
      (data) =>
        new Signature({
          keyID: signer.key.keyID,
          sig: crypto.sign('sha256', data, signer.privateKey).toString('hex'),
        }),
      true,
    );
  }
  return metadata;
}

function write(name, metadata) {
  const text = JSON.stringify(metadata.toJSON());
  fs.writeFileSync(path.join(dir, 'metadata', name), text);
  return Buffer.from(text);
}

function fileInfo(bytes) {
  return {
    length: bytes.length,
    hashes: { sha256: crypto.createHash('sha256').update(bytes).digest('hex') },
  };
}

const rootA = newKey();
const rootB = newKey();
const targetsKey = newKey();
const onlineKey = newKey();
fs.mkdirSync(path.join(dir, 'metadata'), { recursive: true });

function makeRoot(version, rootKey) {
  const root = new Root({ version, expires, consistentSnapshot: false });
  root.addKey(rootKey.key, 'root');
  root.addKey(targetsKey.key, 'targets');
  root.addKey(onlineKey.key, 'snapshot');
  root.addKey(onlineKey.key, 'timestamp');
  return root;
}
write('1.root.json', sign(new Metadata(makeRoot(1, rootA)), rootA));
// Version 2 hands the root role to another key: signed by the old and the new.
write('2.root.json', sign(new Metadata(makeRoot(2, rootB)), rootA, rootB));

const targets = new Targets({ version: 1, expires });
for (const [name, custom] of JSON.parse(targetList)) {
  const bytes = fs.readFileSync(path.join(dir, name));
  targets.addTarget(new TargetFile({ path: name, ...fileInfo(bytes), unrecognizedFields: { custom } }));
}
const targetsBytes = write('targets.json', sign(new Metadata(targets), targetsKey));
const snapshot = new Snapshot({
  version: 1,
  expires,
  meta: { 'targets.json': new MetaFile({ version: 1, ...fileInfo(targetsBytes) }) },
});
const snapshotBytes = write('snapshot.json', sign(new Metadata(snapshot), onlineKey));
const timestamp = new Timestamp({
  version: 1,
  expires,
  snapshotMeta: new MetaFile({ version: 1, ...fileInfo(snapshotBytes) }),
});
write('timestamp.json', sign(new Metadata(timestamp), onlineKey));
