// A client of another make: tuf-js's Updater refreshes the metadata at
// BASE/metadata from the trusted root in METADATA_DIR/root.json and fetches
// each named target from BASE into TARGET_DIR, printing its custom data.
//   node refresh.js BASE METADATA_DIR TARGET_DIR TARGET...
const { Updater } = require('tuf-js');

const [, , base, metadataDir, targetDir, ...targets] = process.argv;
(async () => {
  const updater = new Updater({
    metadataBaseUrl: `${base}/metadata`,
    targetBaseUrl: base,
    metadataDir,
    targetDir,
  });
  await updater.refresh();
  for (const name of targets) {
    const info = await updater.getTargetInfo(name);
    if (!info) throw new Error(`no target ${name}`);
    await updater.downloadTarget(info);
    console.log(`fetched ${name} ${JSON.stringify(info.custom)}`);
  }
})().catch((error) => {
  console.error(`tuf-js refused: ${error.message}`);
  process.exit(1);
});
