# expired_timestamp TIMESTAMP.json KEY.key OUT.json: writes OUT, the
# release's timestamp.json one version higher and signed again with KEY (the
# timestamp key), but with an expiry in 2001: what a server shows once its
# publisher stops signing new timestamps. pkatool never writes such a file
# (it checks its output as an installer would), so the scripts that test
# the refusal of a stale server make it here: the canonical JSON of
# "signed" (keys sorted, no blanks) signed by openssl (ECDSA P-256 with
# SHA-256, the DER form in hex), as the release metadata has it.
expired_timestamp() {
  local source=$1 key=$2 out=$3
  python3 - "$source" "$key" "$out" <<'PYTHON' || fail "no expired timestamp from $source"
import json, subprocess, sys
source, key, out = sys.argv[1:4]
with open(source, encoding="utf-8") as f:
    document = json.load(f)
if len(document["signatures"]) != 1:
    sys.exit("more than one signature on " + source)
signed = document["signed"]
signed["version"] += 1
signed["expires"] = "2001-01-01T00:00:00Z"
canonical = json.dumps(signed, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
signature = subprocess.run(["openssl", "dgst", "-sha256", "-sign", key], input=canonical.encode("utf-8"),
                           capture_output=True, check=True).stdout
document["signatures"][0]["sig"] = signature.hex()
with open(out, "w", encoding="utf-8") as f:
    json.dump(document, f, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
PYTHON
}
