#!/usr/bin/env python3
"""Builds a local mirror shaped like the files of one game version, for the
download and synchronisation benchmarks.

The mirror holds random (incompressible) content:
  files/objects/<2 hex>/<sha1>       asset objects, ~3,800 at full scale
  files/libraries/<group>/<artifact>/<version>/<artifact>-<version>.jar
                                     ~100 libraries from 10 KB to 25 MB
  files/versions/bench/client.jar    the client jar, 27 MB at full scale
  files/authlib/authlib-injector.jar the authlib-injector jar, 320 KB
and the asset index that lists the objects:
  files/indexes/bench.json
The targets are laid out as the launcher lays out an instance's files below
its data folder (assets in assets/), so a download of the list into an empty
folder and a synchronisation of that folder leave the same files.

list.tsv lists every file, one a line with three tab-separated fields: the
path below the server's base URL, the target path below the download folder,
and the SHA-1 of the content. version.json is the game-version document of
the mirror (id "bench"): its client jar, its libraries with their SHA-1s and
its asset index, with every address starting with the text @BASE@, which the
benchmark replaces with the server's base URL.

--scale F takes F of the files (a stratified sample, so the size spread stays
the same) and F of the client jar's size. The sizes depend only on the seed,
so a mirror at one scale always has the same shape. A finished mirror is
marked with a stamp file; when the stamp matches, nothing is rebuilt.
"""

import argparse
import hashlib
import json
import math
import os
import random
import shutil
import sys

KB = 1024
MB = 1024 * 1024

# Bump when the shape of the mirror changes, so that cached mirrors are rebuilt.
SHAPE_VERSION = 2

OBJECT_COUNT = 3800
LIBRARY_COUNT = 100
CLIENT_JAR_SIZE = 27 * MB
AUTHLIB_INJECTOR_SIZE = 320 * KB
VERSION_ID = "bench"
BASE = "@BASE@"

# Asset objects: most are small textures, models and texts; then short sound
# effects; a tail of longer sounds up to 2 MB. (share, low, high), log-uniform.
OBJECT_BANDS = [
    (0.40, 1 * KB, 10 * KB),
    (0.35, 10 * KB, 60 * KB),
    (0.15, 60 * KB, 300 * KB),
    (0.10, 300 * KB, 2 * MB),
]

# Libraries: a few large ones, the rest log-uniform between 10 KB and 3 MB.
LARGE_LIBRARIES = [25 * MB, 13 * MB, 6 * MB]
LIBRARY_LOW, LIBRARY_HIGH = 10 * KB, 3 * MB

GROUPS = [
    "com/example/platform", "com/example/render", "com/example/sound", "org/example/util",
    "org/example/net", "io/example/codec", "net/example/text", "org/example/natives",
]


def log_uniform(rng, low, high):
    return int(math.exp(rng.uniform(math.log(low), math.log(high))))


def full_object_sizes(rng):
    sizes = []
    for share, low, high in OBJECT_BANDS:
        sizes += [log_uniform(rng, low, high) for _ in range(round(share * OBJECT_COUNT))]
    return sizes


def full_library_sizes(rng):
    rest = LIBRARY_COUNT - len(LARGE_LIBRARIES)
    return LARGE_LIBRARIES + [log_uniform(rng, LIBRARY_LOW, LIBRARY_HIGH) for _ in range(rest)]


def stratified(sizes, scale):
    """Takes evenly spaced members of the sorted sizes, so the spread survives."""
    ordered = sorted(sizes)
    count = max(1, round(len(ordered) * scale))
    return [ordered[min(len(ordered) - 1, int((i + 0.5) * len(ordered) / count))]
            for i in range(count)]


def write_random(path, size, chunk=4 * MB):
    """Writes `size` random bytes to `path` and returns their SHA-1."""
    digest = hashlib.sha1()
    with open(path, "wb") as out:
        left = size
        while left > 0:
            data = os.urandom(min(chunk, left))
            digest.update(data)
            out.write(data)
            left -= len(data)
    return digest.hexdigest()


def stamp_text(scale, seed):
    return f"shape {SHAPE_VERSION} scale {scale!r} seed {seed}\n"


def asset_name(i, size):
    """A name in the index, shaped like the real ones: small objects are textures
    and texts, the larger ones sounds."""
    if size < 60 * KB:
        return f"minecraft/textures/block/bench_{i:04d}.png"
    return f"minecraft/sounds/bench/sound_{i:04d}.ogg"


def write_json(path, document):
    with open(path, "w", encoding="utf-8") as f:
        json.dump(document, f, separators=(",", ":"))


def build(out, scale, seed):
    rng = random.Random(seed)
    object_sizes = stratified(full_object_sizes(rng), scale)
    library_sizes = stratified(full_library_sizes(rng), scale)
    rng.shuffle(object_sizes)
    rng.shuffle(library_sizes)
    client_size = max(1 * MB, int(CLIENT_JAR_SIZE * scale))

    files = os.path.join(out, "files")
    rows = []  # (url path, target, sha1, size)

    scratch = os.path.join(files, "objects", "incoming")
    os.makedirs(scratch, exist_ok=True)
    index_objects = {}
    for i, size in enumerate(object_sizes):
        # An object is named by its digest, known only once it is written.
        tmp = os.path.join(scratch, str(i))
        sha1 = write_random(tmp, size)
        rel = f"objects/{sha1[:2]}/{sha1}"
        os.makedirs(os.path.join(files, "objects", sha1[:2]), exist_ok=True)
        os.replace(tmp, os.path.join(files, rel))
        rows.append((rel, f"assets/{rel}", sha1, size))
        index_objects[asset_name(i, size)] = {"hash": sha1, "size": size}
    os.rmdir(scratch)

    libraries = []
    for i, size in enumerate(library_sizes):
        group = GROUPS[i % len(GROUPS)]
        artifact = f"lib{i:03d}"
        version = f"{1 + i % 5}.{i % 7}.{i % 3}"
        rel = f"libraries/{group}/{artifact}/{version}/{artifact}-{version}.jar"
        os.makedirs(os.path.dirname(os.path.join(files, rel)), exist_ok=True)
        sha1 = write_random(os.path.join(files, rel), size)
        rows.append((rel, rel, sha1, size))
        libraries.append({
            "downloads": {"artifact": {
                "path": rel[len("libraries/"):], "sha1": sha1, "size": size, "url": f"{BASE}/{rel}"}},
            "name": f"{group.replace('/', '.')}:{artifact}:{version}",
        })

    rel = f"versions/{VERSION_ID}/client.jar"
    os.makedirs(os.path.dirname(os.path.join(files, rel)), exist_ok=True)
    client_sha1 = write_random(os.path.join(files, rel), client_size)
    rows.append((rel, f"versions/{VERSION_ID}/{VERSION_ID}.jar", client_sha1, client_size))
    client = {"sha1": client_sha1, "size": client_size, "url": f"{BASE}/{rel}"}

    rel = "authlib/authlib-injector.jar"
    os.makedirs(os.path.dirname(os.path.join(files, rel)), exist_ok=True)
    sha1 = write_random(os.path.join(files, rel), AUTHLIB_INJECTOR_SIZE)
    rows.append((rel, "libraries/authlib-injector.jar", sha1, AUTHLIB_INJECTOR_SIZE))

    rel = f"indexes/{VERSION_ID}.json"
    os.makedirs(os.path.dirname(os.path.join(files, rel)), exist_ok=True)
    write_json(os.path.join(files, rel), {"objects": index_objects})
    with open(os.path.join(files, rel), "rb") as f:
        index_bytes = f.read()
    index_sha1 = hashlib.sha1(index_bytes).hexdigest()
    rows.append((rel, f"assets/indexes/{VERSION_ID}.json", index_sha1, len(index_bytes)))

    write_json(os.path.join(out, "version.json"), {
        "assetIndex": {"id": VERSION_ID, "sha1": index_sha1, "size": len(index_bytes),
                       "totalSize": sum(object_sizes), "url": f"{BASE}/{rel}"},
        "assets": VERSION_ID,
        "downloads": {"client": client},
        "id": VERSION_ID,
        "javaVersion": {"component": "java-runtime-delta", "majorVersion": 21},
        "libraries": libraries,
        "mainClass": "net.example.client.main.Main",
        "type": "release",
    })

    with open(os.path.join(out, "list.tsv"), "w", encoding="utf-8") as lst:
        lst.write("# url path\ttarget\tsha1\n")
        for url_path, target, sha1, _ in rows:
            lst.write(f"{url_path}\t{target}\t{sha1}\n")
    total = sum(r[3] for r in rows)
    with open(os.path.join(out, "summary.txt"), "w", encoding="utf-8") as summary:
        summary.write(f"{len(rows)} {total}\n")
    return len(rows), total


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True, help="folder of the mirror")
    parser.add_argument("--scale", type=float, default=1.0, help="share of the full size (0 < F <= 1)")
    parser.add_argument("--seed", type=int, default=1, help="seed of the size spread")
    args = parser.parse_args()
    if not 0 < args.scale <= 1:
        parser.error("--scale must be above 0 and at most 1")

    stamp_path = os.path.join(args.out, "stamp")
    stamp = stamp_text(args.scale, args.seed)
    try:
        with open(stamp_path, encoding="utf-8") as f:
            if f.read() == stamp:
                with open(os.path.join(args.out, "summary.txt"), encoding="utf-8") as s:
                    count, total = s.read().split()
                print(f"mirror ready (cached): {count} files, {int(total) / MB:.1f} MB in {args.out}")
                return 0
    except FileNotFoundError:
        pass

    # A mirror that is not stamped, or stamped for another shape, starts over.
    shutil.rmtree(args.out, ignore_errors=True)
    os.makedirs(args.out)
    count, total = build(args.out, args.scale, args.seed)
    with open(stamp_path, "w", encoding="utf-8") as f:
        f.write(stamp)
    print(f"mirror built: {count} files, {total / MB:.1f} MB in {args.out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
