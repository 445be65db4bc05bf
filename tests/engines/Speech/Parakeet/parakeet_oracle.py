#!/usr/bin/env python3
"""A plain float64 Parakeet TDT reference, kept apart from the runtime it checks.

Writes small random models in the published file layout (config.json + model.safetensors, in F32, F16
and BF16 holding the very same values), some test signals, and for each signal the log-mel features,
the encoder rows and the decoded tokens, computed here in float64 with numpy.

    parakeet_oracle.py <output folder> [--full]

"--full" writes one full-size model (the 0.6B shapes, its output centred so that it emits tokens) and
the cases "speech" (2 s), "five-seconds" and "long" (10 s) for the benchmarks; "--plain-norms" leaves
out the layer norms' few loud channels that both sizes otherwise have.
Layout of the output folder: model-f32/, model-f16/, model-bf16/, cases/<name>.{samples.f32,
features.f64,encoder.f64} (raw little-endian) and index.json describing them.
"""

import json
import math
import os
import struct
import sys

import numpy as np

SMALL = dict(d_model=64, n_heads=2, n_layers=2, ff=4, channels=16, kernel=9, vocab=24, pred=32, joint=32,
             layers_rnn=2)
FULL = dict(d_model=1024, n_heads=8, n_layers=24, ff=4, channels=256, kernel=9, vocab=8192, pred=640,
            joint=640, layers_rnn=2)
DURATIONS = [0, 1, 2, 3, 4]
MAX_SYMBOLS = 10
SAMPLE_RATE = 16000
N_FFT = 512
WIN = 400
HOP = 160
N_MELS = 128


def vocabulary(size):
    letters = "abcdefghijklmnopqrstuvwxyz"
    pieces = ["<unk>"]
    i = 0
    while len(pieces) < size:
        word = letters[i % 26] + letters[(i * 7 + 3) % 26]
        pieces.append(("\u2581" + word) if i % 3 == 0 else word[: 1 + i % 2])
        i += 1
    return pieces[:size]


def config_for(s, use_bias=False, xscaling=False):
    vocab = vocabulary(s["vocab"])
    return {
        "target": "nemo.collections.asr.models.rnnt_bpe_models.EncDecRNNTBPEModel",
        "preprocessor": {"sample_rate": SAMPLE_RATE, "normalize": "per_feature", "window_size": 0.025,
                         "window_stride": 0.01, "window": "hann", "features": N_MELS, "n_fft": N_FFT,
                         "log": True, "frame_splicing": 1, "dither": 1e-5, "pad_to": 0, "pad_value": 0.0},
        "encoder": {"feat_in": N_MELS, "n_layers": s["n_layers"], "d_model": s["d_model"],
                    "n_heads": s["n_heads"], "ff_expansion_factor": s["ff"], "subsampling": "dw_striding",
                    "subsampling_factor": 8, "subsampling_conv_channels": s["channels"],
                    "causal_downsampling": False, "self_attention_model": "rel_pos",
                    "att_context_size": [-1, -1], "conv_kernel_size": s["kernel"],
                    "conv_norm_type": "batch_norm", "use_bias": use_bias, "xscaling": xscaling,
                    "untie_biases": True, "pos_emb_max_len": 5000},
        "decoder": {"vocab_size": s["vocab"], "blank_as_pad": True,
                    "prednet": {"pred_hidden": s["pred"], "pred_rnn_layers": s["layers_rnn"]}},
        "joint": {"num_classes": s["vocab"], "num_extra_outputs": len(DURATIONS), "vocabulary": vocab,
                  "jointnet": {"joint_hidden": s["joint"], "activation": "relu",
                               "encoder_hidden": s["d_model"], "pred_hidden": s["pred"]}},
        "decoding": {"model_type": "tdt", "durations": DURATIONS, "greedy": {"max_symbols": MAX_SYMBOLS}},
        "model_defaults": {"tdt_durations": DURATIONS},
    }


def to_bf16_grid(a):
    """Rounds to values that F32, F16 and BF16 all hold exactly (8 significant bits, F16's range)."""
    a = np.asarray(a, dtype=np.float32)
    bits = a.view(np.uint32).astype(np.uint64)
    bits = (bits + 0x7FFF + ((bits >> 16) & 1)) & 0xFFFF0000
    out = bits.astype(np.uint32).view(np.float32).astype(np.float64)
    out[np.abs(out) < 2.0 ** -16] = 0.0
    return np.clip(out, -60000.0, 60000.0)


class Bf16Weights(dict):
    """Weights kept as their BF16 words only (a quarter of float64's room), each widened to float64 only
    while it is read: the full-size model's float64 copies would not fit beside other builds."""

    def __setitem__(self, name, value):
        a = np.asarray(to_bf16_grid(value), dtype=np.float32)
        super().__setitem__(name, (a.view(np.uint32) >> 16).astype("<u2"))

    def __getitem__(self, name):
        bits = super().__getitem__(name)
        return (bits.astype(np.uint32) << 16).view(np.float32).astype(np.float64)

    def words(self, name):
        return super().__getitem__(name)


def random_weights(s, rng, use_bias=False, scale_out=1.0, loud=True, store=None):
    d, h, c, k = s["d_model"], s["n_heads"], s["channels"], s["kernel"]
    dff, v, ph, jh = d * s["ff"], s["vocab"], s["pred"], s["joint"]
    fsub = N_MELS // 8
    w = {} if store is None else store

    def lin(name, out, inp, bias=True, gain=1.0):
        w[name + ".weight"] = rng.standard_normal((out, inp)) * gain / math.sqrt(inp)
        if bias:
            w[name + ".bias"] = rng.standard_normal(out) * 0.1

    def vec(name, n, mean=0.0, spread=0.1):
        w[name] = mean + rng.standard_normal(n) * spread

    p = "encoder.pre_encode."
    w[p + "conv.0.weight"] = rng.standard_normal((c, 3, 3, 1)) / 3.0
    vec(p + "conv.0.bias", c)
    for i in (2, 5):
        w[p + f"conv.{i}.weight"] = rng.standard_normal((c, 3, 3, 1)) / 3.0
        vec(p + f"conv.{i}.bias", c)
        w[p + f"conv.{i + 1}.weight"] = rng.standard_normal((c, 1, 1, c)) / math.sqrt(c)
        vec(p + f"conv.{i + 1}.bias", c)
    lin(p + "out", d, c * fsub)
    for i in range(s["n_layers"]):
        q = f"encoder.layers.{i}."
        for norm in ("norm_feed_forward1", "norm_self_att", "norm_conv", "norm_feed_forward2", "norm_out"):
            vec(q + norm + ".weight", d, 1.0)
            vec(q + norm + ".bias", d)
        for ff in ("feed_forward1", "feed_forward2"):
            lin(q + ff + ".linear1", dff, d, use_bias)
            lin(q + ff + ".linear2", d, dff, use_bias)
        for name in ("linear_q", "linear_k", "linear_v", "linear_out"):
            lin(q + "self_attn." + name, d, d, use_bias, gain=2.0 if name in ("linear_q", "linear_k") else 1.0)
        lin(q + "self_attn.linear_pos", d, d, False, gain=2.0)
        w[q + "self_attn.pos_bias_u"] = rng.standard_normal((h, d // h)) * 0.3
        w[q + "self_attn.pos_bias_v"] = rng.standard_normal((h, d // h)) * 0.3
        w[q + "conv.pointwise_conv1.weight"] = rng.standard_normal((2 * d, 1, d)) / math.sqrt(d)
        w[q + "conv.depthwise_conv.weight"] = rng.standard_normal((d, k, 1)) / math.sqrt(k)
        vec(q + "conv.batch_norm.weight", d, 1.0)
        vec(q + "conv.batch_norm.bias", d)
        vec(q + "conv.batch_norm.running_mean", d)
        w[q + "conv.batch_norm.running_var"] = 0.5 + rng.random(d)
        w[q + "conv.pointwise_conv2.weight"] = rng.standard_normal((d, 1, d)) / math.sqrt(d)
        if use_bias:
            w[q + "conv.pointwise_conv1.bias"] = rng.standard_normal(2 * d) * 0.1
            w[q + "conv.depthwise_conv.bias"] = rng.standard_normal(d) * 0.1
            w[q + "conv.pointwise_conv2.bias"] = rng.standard_normal(d) * 0.1
    emb = rng.standard_normal((v + 1, ph))
    emb[v] = 0.0
    w["decoder.prediction.embed.weight"] = emb
    for layer in range(s["layers_rnn"]):
        r = f"decoder.prediction.dec_rnn.lstm.{layer}."
        w[r + "Wx"] = rng.standard_normal((4 * ph, ph)) * 1.5 / math.sqrt(ph)
        w[r + "Wh"] = rng.standard_normal((4 * ph, ph)) * 1.5 / math.sqrt(ph)
        w[r + "bias"] = rng.standard_normal(4 * ph) * 0.3
    if loud:
        loud_channels(w, s)
    lin("joint.pred", jh, ph, gain=1.5)
    lin("joint.enc", jh, d, gain=4.5)
    lin("joint.joint_net.2", v + 1 + len(DURATIONS), jh, gain=scale_out)
    if store is not None:
        return w
    return {name: to_bf16_grid(value) for name, value in w.items()}


def loud_channels(w, s):
    """Trained layer norms give a few channels gains of tens. Here a handful per norm that feeds a
    product take 16 or 32 times their gain and bias, and the weights' columns they feed as much less:
    powers of two, so that the float64 reference computes exactly what it would without them, while a
    runtime that quantises each row by its largest value meets the loud channels. From a generator of
    their own, so that the other weights stay as they were."""
    rng = np.random.default_rng(99)
    d = s["d_model"]
    count = max(2, d // 256)
    fed = {"norm_feed_forward1": ["feed_forward1.linear1"],
           "norm_self_att": ["self_attn.linear_q", "self_attn.linear_k", "self_attn.linear_v"],
           "norm_conv": ["conv.pointwise_conv1"], "norm_feed_forward2": ["feed_forward2.linear1"]}
    for i in range(s["n_layers"]):
        q = f"encoder.layers.{i}."
        for norm, products in fed.items():
            channels = rng.choice(d, count, replace=False)
            gains = rng.choice([16.0, 32.0], count)
            # Read, changed and stored again: a store of BF16 words hands out copies.
            for key in (q + norm + ".weight", q + norm + ".bias"):
                a = w[key]
                a[channels] *= gains
                w[key] = a
            for name in products:
                a = w[q + name + ".weight"]
                a[..., channels] /= gains
                w[q + name + ".weight"] = a


# ---------------------------------------------------------------- safetensors

def write_safetensors(path, tensors, dtype):
    if isinstance(tensors, Bf16Weights):
        return write_bf16_words(path, tensors)
    header = {}
    blobs = []
    offset = 0
    for name in sorted(tensors):
        a = np.asarray(tensors[name], dtype=np.float32)
        if dtype == "F32":
            blob = a.astype("<f4").tobytes()
        elif dtype == "F16":
            blob = a.astype("<f2").tobytes()
        else:
            blob = (a.view(np.uint32) >> 16).astype("<u2").tobytes()
        header[name] = {"dtype": dtype, "shape": list(a.shape), "data_offsets": [offset, offset + len(blob)]}
        blobs.append(blob)
        offset += len(blob)
    header["__metadata__"] = {"format": "mlx"}
    text = json.dumps(header, separators=(",", ":")).encode()
    text += b" " * ((8 - len(text) % 8) % 8)
    with open(path, "wb") as out:
        out.write(struct.pack("<Q", len(text)))
        out.write(text)
        for blob in blobs:
            out.write(blob)


def write_bf16_words(path, tensors):
    """The same file as write_safetensors' BF16, written a tensor at a time from the words held."""
    header = {}
    offset = 0
    for name in sorted(tensors):
        words = tensors.words(name)
        header[name] = {"dtype": "BF16", "shape": list(words.shape), "data_offsets": [offset, offset + words.nbytes]}
        offset += words.nbytes
    header["__metadata__"] = {"format": "mlx"}
    text = json.dumps(header, separators=(",", ":")).encode()
    text += b" " * ((8 - len(text) % 8) % 8)
    with open(path + ".part", "wb") as out:
        out.write(struct.pack("<Q", len(text)))
        out.write(text)
        for name in sorted(tensors):
            tensors.words(name).tofile(out)
    # Whole or not at all: a run killed half-way leaves no model that looks finished.
    os.replace(path + ".part", path)


def write_model(folder, config, weights, dtype):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "config.json"), "w", encoding="utf-8") as out:
        json.dump(config, out, ensure_ascii=False, indent=1)
    write_safetensors(os.path.join(folder, "model.safetensors"), weights, dtype)


# ---------------------------------------------------------------- front end (as trained)

def hz_to_mel(f):
    f = np.asarray(f, dtype=np.float64)
    f_sp = 200.0 / 3
    logstep = math.log(6.4) / 27.0
    return np.where(f >= 1000.0, 1000.0 / f_sp + np.log(np.maximum(f, 1e-10) / 1000.0) / logstep, f / f_sp)


def mel_to_hz(m):
    m = np.asarray(m, dtype=np.float64)
    f_sp = 200.0 / 3
    logstep = math.log(6.4) / 27.0
    return np.where(m >= 1000.0 / f_sp, 1000.0 * np.exp(logstep * (m - 1000.0 / f_sp)), m * f_sp)


def mel_filters():
    bins = np.arange(N_FFT // 2 + 1) * SAMPLE_RATE / N_FFT
    points = mel_to_hz(np.linspace(hz_to_mel(0.0), hz_to_mel(SAMPLE_RATE / 2), N_MELS + 2))
    filters = np.zeros((N_MELS, bins.size))
    for m in range(N_MELS):
        lower, centre, upper = points[m], points[m + 1], points[m + 2]
        rising = (bins - lower) / (centre - lower)
        falling = (upper - bins) / (upper - centre)
        filters[m] = np.maximum(0.0, np.minimum(rising, falling)) * 2.0 / (upper - lower)
    return filters


def features(samples):
    x = np.asarray(samples, dtype=np.float64)
    n = x.size
    valid = n // HOP
    if valid == 0:
        return np.zeros((0, N_MELS))
    y = np.empty(n)
    y[0] = x[0]
    y[1:] = x[1:] - 0.97 * x[:-1]
    padded = np.concatenate([np.zeros(N_FFT // 2), y, np.zeros(N_FFT // 2)])
    k = np.arange(WIN)
    window = np.zeros(N_FFT)
    window[(N_FFT - WIN) // 2:(N_FFT - WIN) // 2 + WIN] = 0.5 - 0.5 * np.cos(2 * math.pi * k / (WIN - 1))
    frames = np.stack([padded[t * HOP:t * HOP + N_FFT] * window for t in range(valid)])
    power = np.abs(np.fft.rfft(frames, axis=1)) ** 2
    logmel = np.log(power @ mel_filters().T + 2.0 ** -24)
    mean = logmel.mean(axis=0)
    std = np.sqrt(((logmel - mean) ** 2).sum(axis=0) / (valid - 1)) if valid > 1 else np.zeros(N_MELS)
    return (logmel - mean) / (std + 1e-5)


# ---------------------------------------------------------------- encoder

def conv_stride2(image, weight, bias, groups_each):
    """3x3 stride-2 padding-1 cross-correlation; image (C, H, W); weight (out, 3, 3, in/groups)."""
    channels, height, width = image.shape
    oh, ow = (height - 1) // 2 + 1, (width - 1) // 2 + 1
    padded = np.zeros((channels, height + 2, width + 2))
    padded[:, 1:-1, 1:-1] = image
    out = np.zeros((weight.shape[0], oh, ow))
    for di in range(3):
        for dj in range(3):
            patch = padded[:, di:di + 2 * oh - 1:2, dj:dj + 2 * ow - 1:2]
            if groups_each:  # depthwise: one input channel per output channel
                out += weight[:, di, dj, 0][:, None, None] * patch
            else:            # one input channel broadcast to every output
                out += weight[:, di, dj, 0][:, None, None] * patch[0][None]
    return out + bias[:, None, None]


def layer_norm(x, w, b):
    mean = x.mean(axis=-1, keepdims=True)
    var = ((x - mean) ** 2).mean(axis=-1, keepdims=True)
    return (x - mean) / np.sqrt(var + 1e-5) * w + b


def silu(x):
    return x / (1.0 + np.exp(-x))


def sigmoid(x):
    return 1.0 / (1.0 + np.exp(-x))


def linear(w, name, x):
    y = x @ w[name + ".weight"].T
    if name + ".bias" in w:
        y = y + w[name + ".bias"]
    return y


def encode(w, cfg, feats):
    enc = cfg["encoder"]
    d, heads = enc["d_model"], enc["n_heads"]
    dk = d // heads
    if feats.shape[0] == 0:
        return np.zeros((0, d))
    p = "encoder.pre_encode."
    x = np.maximum(conv_stride2(feats[None], w[p + "conv.0.weight"], w[p + "conv.0.bias"], False), 0)
    for i in (2, 5):
        x = conv_stride2(x, w[p + f"conv.{i}.weight"], w[p + f"conv.{i}.bias"], True)
        pw = w[p + f"conv.{i + 1}.weight"][:, 0, 0, :]
        x = np.einsum("oi,ihw->ohw", pw, x) + w[p + f"conv.{i + 1}.bias"][:, None, None]
        x = np.maximum(x, 0)
    channels, frames, freq = x.shape
    x = x.transpose(1, 0, 2).reshape(frames, channels * freq)
    x = linear(w, p + "out", x)
    if enc["xscaling"]:
        x = x * math.sqrt(d)
    t = frames
    rel = np.arange(t - 1, -t, -1, dtype=np.float64)
    omega = np.exp(-np.arange(0, d, 2) * math.log(10000.0) / d)
    pos = np.zeros((2 * t - 1, d))
    pos[:, 0::2] = np.sin(rel[:, None] * omega)
    pos[:, 1::2] = np.cos(rel[:, None] * omega)
    half = enc["conv_kernel_size"] // 2
    for i in range(enc["n_layers"]):
        q = f"encoder.layers.{i}."

        def ff(name, v):
            return linear(w, q + name + ".linear2", silu(linear(w, q + name + ".linear1", v)))

        x = x + 0.5 * ff("feed_forward1", layer_norm(x, w[q + "norm_feed_forward1.weight"],
                                                      w[q + "norm_feed_forward1.bias"]))
        a = layer_norm(x, w[q + "norm_self_att.weight"], w[q + "norm_self_att.bias"])
        qs = linear(w, q + "self_attn.linear_q", a).reshape(t, heads, dk)
        ks = linear(w, q + "self_attn.linear_k", a).reshape(t, heads, dk)
        vs = linear(w, q + "self_attn.linear_v", a).reshape(t, heads, dk)
        ps = (pos @ w[q + "self_attn.linear_pos.weight"].T).reshape(2 * t - 1, heads, dk)
        out = np.zeros((t, heads, dk))
        for h in range(heads):
            qu = qs[:, h] + w[q + "self_attn.pos_bias_u"][h]
            qv = qs[:, h] + w[q + "self_attn.pos_bias_v"][h]
            ac = qu @ ks[:, h].T
            bd_raw = qv @ ps[:, h].T
            bd = np.empty((t, t))
            for row in range(t):
                for col in range(t):
                    bd[row, col] = bd_raw[row, t - 1 - row + col]
            scores = (ac + bd) / math.sqrt(dk)
            scores = np.exp(scores - scores.max(axis=1, keepdims=True))
            scores /= scores.sum(axis=1, keepdims=True)
            out[:, h] = scores @ vs[:, h]
        x = x + linear(w, q + "self_attn.linear_out", out.reshape(t, d))
        c = layer_norm(x, w[q + "norm_conv.weight"], w[q + "norm_conv.bias"])
        c = c @ w[q + "conv.pointwise_conv1.weight"][:, 0, :].T
        if q + "conv.pointwise_conv1.bias" in w:
            c = c + w[q + "conv.pointwise_conv1.bias"]
        c = c[:, :d] * sigmoid(c[:, d:])
        padded = np.zeros((t + 2 * half, d))
        padded[half:half + t] = c
        dw = w[q + "conv.depthwise_conv.weight"][:, :, 0]
        c = sum(dw[:, j] * padded[j:j + t] for j in range(dw.shape[1]))
        if q + "conv.depthwise_conv.bias" in w:
            c = c + w[q + "conv.depthwise_conv.bias"]
        c = (c - w[q + "conv.batch_norm.running_mean"]) / np.sqrt(w[q + "conv.batch_norm.running_var"] + 1e-5)
        c = silu(c * w[q + "conv.batch_norm.weight"] + w[q + "conv.batch_norm.bias"])
        c = c @ w[q + "conv.pointwise_conv2.weight"][:, 0, :].T
        if q + "conv.pointwise_conv2.bias" in w:
            c = c + w[q + "conv.pointwise_conv2.bias"]
        x = x + c
        x = x + 0.5 * ff("feed_forward2", layer_norm(x, w[q + "norm_feed_forward2.weight"],
                                                      w[q + "norm_feed_forward2.bias"]))
        x = layer_norm(x, w[q + "norm_out.weight"], w[q + "norm_out.bias"])
    return x


# ---------------------------------------------------------------- decoder

def predict(w, cfg, token, state):
    layers = cfg["decoder"]["prednet"]["pred_rnn_layers"]
    hidden = cfg["decoder"]["prednet"]["pred_hidden"]
    x = np.zeros(hidden) if token is None else w["decoder.prediction.embed.weight"][token]
    new_state = []
    for layer in range(layers):
        r = f"decoder.prediction.dec_rnn.lstm.{layer}."
        h, c = state[layer]
        z = w[r + "Wx"] @ x + w[r + "Wh"] @ h + w[r + "bias"]
        i, f, g, o = (z[k * hidden:(k + 1) * hidden] for k in range(4))
        c = sigmoid(f) * c + sigmoid(i) * np.tanh(g)
        h = sigmoid(o) * np.tanh(c)
        new_state.append((h, c))
        x = h
    return x, new_state


def margin(values):
    top = np.sort(values)[::-1]
    return float(top[0] - top[1]) if top.size > 1 else math.inf


def decode(w, cfg, rows):
    vocab = cfg["decoder"]["vocab_size"]
    durations = cfg["decoding"]["durations"]
    max_symbols = cfg["decoding"]["greedy"]["max_symbols"]
    hidden = cfg["decoder"]["prednet"]["pred_hidden"]
    layers = cfg["decoder"]["prednet"]["pred_rnn_layers"]
    enc_proj = linear(w, "joint.enc", rows) if rows.shape[0] else np.zeros((0, 1))
    state = [(np.zeros(hidden), np.zeros(hidden)) for _ in range(layers)]
    last = None
    pred, pending = predict(w, cfg, None, state)
    tokens, blanks, used = [], 0, set()
    closest = math.inf
    t, n = 0, 0
    while t < rows.shape[0]:
        hid = np.maximum(enc_proj[t] + linear(w, "joint.pred", pred), 0)
        logits = linear(w, "joint.joint_net.2", hid)
        token_logits = logits[:vocab + 1]
        k = int(np.argmax(token_logits))
        d = durations[int(np.argmax(logits[vocab + 1:]))]
        lead = min(margin(token_logits), margin(logits[vocab + 1:]))
        closest = min(closest, lead)
        used.add(d)
        if k != vocab:
            probs = np.exp(token_logits - token_logits.max())
            probs /= probs.sum()
            entropy = -float(np.sum(probs * np.log(probs + 1e-10)))
            tokens.append({"id": k, "frame": t, "duration": d,
                           "confidence": 1.0 - entropy / math.log(vocab + 1),
                           "lead": lead if math.isfinite(lead) else None})
            last, state = k, pending
            pred, pending = predict(w, cfg, last, state)
        else:
            blanks += 1
        t += d
        n += 1
        if d != 0:
            n = 0
        elif n >= max_symbols:
            t += 1
            n = 0
    return tokens, blanks, used, closest


CONTROL_PIECES = {"<unk>", "<s>", "</s>", "<pad>"}


def detokenise(cfg, tokens):
    """As the tokenizer decodes: control pieces stand for no text, "\u2581" is a space."""
    pieces = cfg["joint"]["vocabulary"]
    text = "".join(pieces[tok["id"]] for tok in tokens if pieces[tok["id"]] not in CONTROL_PIECES)
    return " ".join(text.replace("\u2581", " ").split())


def calibrate(w, cfg, rows, blank_lift):
    """Centres the output logits over these rows, so that which token and duration win changes from
    frame to frame rather than being fixed by the hidden layer's mean, and lifts the blank."""
    pred, _ = predict(w, cfg, None, [(np.zeros(cfg["decoder"]["prednet"]["pred_hidden"]),) * 2] *
                      cfg["decoder"]["prednet"]["pred_rnn_layers"])
    hidden = np.maximum(linear(w, "joint.enc", rows) + linear(w, "joint.pred", pred), 0)
    bias = -(hidden @ w["joint.joint_net.2.weight"].T).mean(axis=0)
    bias[cfg["decoder"]["vocab_size"]] += blank_lift
    w["joint.joint_net.2.bias"] = to_bf16_grid(bias)


# ---------------------------------------------------------------- signals and the search

def signal(n, seed):
    """Syllable-like bursts: chirps and noise under changing envelopes, then quiet gaps."""
    rng = np.random.default_rng(seed)
    t = np.arange(n) / SAMPLE_RATE
    x = np.zeros(n)
    start = 0
    while start < n:
        length = int(rng.integers(800, 4000))
        seg = slice(start, min(n, start + length))
        tt = t[seg] - t[start]
        f0 = rng.uniform(120, 300)
        sweep = rng.uniform(-400, 400)
        tone = sum(np.sin(2 * math.pi * (f0 * k + sweep * tt) * tt) / k for k in range(1, 6))
        noise = rng.standard_normal(tt.size) * rng.uniform(0, 0.5)
        env = np.sin(math.pi * np.linspace(0, 1, tt.size)) ** 2 * rng.uniform(0.05, 0.6)
        x[seg] = (tone * 0.3 + noise) * env
        start += length + int(rng.integers(0, 2500))
    return x.astype(np.float32)


CASES = [("speech", 32000, 11), ("odd", 17317, 12), ("long", 160000, 13), ("one-frame", 300, 14),
         ("under-a-frame", 159, 15), ("empty", 0, 16), ("thirty-seconds", 480000, 17),
         ("five-minutes", 4800000, 18)]
# The full size's longer cases beside its 2 s "speech".
FULL_CASES = [("five-seconds", 80000, 19), ("long", 160000, 13)]


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    loud = "--plain-norms" not in sys.argv[2:]
    if "--full" in sys.argv[2:]:
        rng = np.random.default_rng(7)
        config = config_for(FULL)
        weights = random_weights(FULL, rng, scale_out=4.0, loud=loud, store=Bf16Weights())
        # Centred over a short signal's rows, the output emits tokens on speech, as the small model does,
        # so that a dictation with this model delivers text (meaningless, but text).
        speech = signal(32000, 11)
        speech_features = features(speech.astype(np.float64))
        rows = encode(weights, config, speech_features)
        calibrate(weights, config, rows, 1.0)
        write_model(os.path.join(out, "model-full"), config, weights, "BF16")
        # That signal's stages, for the benchmark's accuracy against this reference at full size.
        stages = {"speech": (speech, speech_features, rows)}
        for name, n, seed in FULL_CASES:
            x = signal(n, seed)
            f = features(x.astype(np.float64))
            stages[name] = (x, f, encode(weights, config, f))
        write_cases(out, weights, config, stages, {"loud_channels": loud})
        return
    config = config_for(SMALL)
    signals = {name: signal(n, seed) for name, n, seed in CASES}
    feats = {name: features(x.astype(np.float64)) for name, x in signals.items()}
    # The first seed whose model decodes the main signal to a mix of tokens and blanks that uses every
    # duration, with every decision clear of a near tie.
    chosen = None
    for seed in range(200):
        weights = random_weights(SMALL, np.random.default_rng(seed), scale_out=4.0, loud=loud)
        rows = encode(weights, config, feats["speech"])
        calibrate(weights, config, rows, 1.0)
        tokens, blanks, used, closest = decode(weights, config, rows)
        if not (len(tokens) >= 5 and blanks >= 5 and used == set(DURATIONS)):
            continue
        if min(decode(weights, config, encode(weights, config, feats[name]))[3] for name in ("speech", "odd", "long")) > 0.05:
            chosen = (seed, weights)
            break
    if chosen is None:
        sys.exit("no seed gave a model that decodes a mix of tokens and durations")
    seed, weights = chosen
    for dtype in ("F32", "F16", "BF16"):
        write_model(os.path.join(out, "model-" + dtype.lower()), config, weights, dtype)
    stages = {name: (signals[name], feats[name], encode(weights, config, feats[name])) for name, _, _ in CASES}
    write_cases(out, weights, config, stages, {"seed": seed})


def write_cases(out, weights, config, stages, index):
    """Each case's samples, features and encoder rows, and its tokens in index.json."""
    os.makedirs(os.path.join(out, "cases"), exist_ok=True)
    index["cases"] = {}
    for name, (samples, feats, rows) in stages.items():
        tokens, blanks, used, closest = decode(weights, config, rows)
        base = os.path.join(out, "cases", name)
        samples.astype("<f4").tofile(base + ".samples.f32")
        feats.astype("<f8").tofile(base + ".features.f64")
        rows.astype("<f8").tofile(base + ".encoder.f64")
        index["cases"][name] = {
            "samples": len(samples), "frames": feats.shape[0], "rows": rows.shape[0],
            "width": rows.shape[1] if rows.ndim == 2 else 0, "tokens": tokens, "blanks": blanks,
            "durations": sorted(used), "closest": closest if math.isfinite(closest) else None,
            "text": detokenise(config, tokens)}
    with open(os.path.join(out, "index.json"), "w", encoding="utf-8") as f:
        json.dump(index, f, ensure_ascii=False, indent=1)


if __name__ == "__main__":
    main()
