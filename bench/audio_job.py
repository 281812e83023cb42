#!/usr/bin/python3
"""The audio job of audio_job_bench: a lowpass of six biquad sections over
two channels of 44.1 kHz audio in frames of 1024 rows, states carried from
frame to frame.

    audio_job.py generate DIR SECONDS CHANNELS   write DIR/in.npy (SECONDS rounded up to
                                                 whole frames) and DIR/sos.npy
    audio_job.py peer DIR                        the job in scipy: DIR/peer/out1.npy
    audio_job.py compare DIR                     DIR/out/out1.npy (blockrun) against the peer's

The peer reads and writes the same files as blockrun does: in.npy and
sos.npy in, one .npy out, sosfilt frame by frame with its state carried.
compare exits with 1 unless the two outputs agree to 1e-12 of the output's
peak (the block and sosfilt add the terms of a section in other orders)."""
import os
import sys

import numpy as np

FS, FRAME = 44100, 1024


def generate(folder, seconds, channels):
    from scipy import signal
    os.makedirs(folder, exist_ok=True)
    # Whole frames: cascadeblock takes frames of one size (10 s are 430.7 frames).
    t = np.arange(-(-int(seconds * FS) // FRAME) * FRAME) / FS
    rng = np.random.default_rng(1)
    tones = [0.5 * np.sin(2 * np.pi * 440 * t), 0.5 * signal.chirp(t, 20, t[-1], 20000)]
    x = np.stack([tones[c % 2] for c in range(channels)], axis=1) + 0.05 * rng.standard_normal((t.size, channels))
    np.save(os.path.join(folder, "in.npy"), x)
    np.save(os.path.join(folder, "sos.npy"), signal.butter(12, 2000, fs=FS, output="sos"))


def peer(folder):
    from scipy import signal
    x = np.load(os.path.join(folder, "in.npy"))
    sos = np.load(os.path.join(folder, "sos.npy"))
    zi = np.zeros((sos.shape[0], 2, x.shape[1]))
    y = np.empty_like(x)
    for r0 in range(0, x.shape[0], FRAME):
        y[r0:r0 + FRAME], zi = signal.sosfilt(sos, x[r0:r0 + FRAME], axis=0, zi=zi)
    os.makedirs(os.path.join(folder, "peer"), exist_ok=True)
    np.save(os.path.join(folder, "peer", "out1.npy"), y)


def compare(folder):
    ours = np.load(os.path.join(folder, "out", "out1.npy"))
    theirs = np.load(os.path.join(folder, "peer", "out1.npy"))
    if ours.shape != theirs.shape or ours.dtype != theirs.dtype:
        print(f"blockrun wrote {ours.dtype}{ours.shape}, scipy {theirs.dtype}{theirs.shape}")
        return 1
    err = np.max(np.abs(ours - theirs)) / max(np.max(np.abs(theirs)), 1e-300)
    print(f"outputs {ours.shape}: largest difference {err:.1e} of the peak")
    return 0 if err <= 1e-12 else 1


if __name__ == "__main__":
    cmd, folder = sys.argv[1], sys.argv[2]
    if cmd == "generate":
        generate(folder, float(sys.argv[3]), int(sys.argv[4]))
    elif cmd == "peer":
        peer(folder)
    else:
        sys.exit(compare(folder))
