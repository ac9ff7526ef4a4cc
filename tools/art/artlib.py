"""Small raster helpers: blurs, signed distances, shading, bubbles."""
import numpy as np

LIGHT = np.array([-0.55, -0.83])  # from the top left, image coordinates


def box1d(a, r, axis):
    """Box blur of radius r along axis (edge-clamped)."""
    if r < 1:
        return a
    n = a.shape[axis]
    pad = [(0, 0)] * a.ndim
    pad[axis] = (r + 1, r)
    p = np.pad(a, pad, mode="edge")
    c = np.cumsum(p, axis=axis, dtype=np.float64)
    hi = np.take(c, np.arange(2 * r + 1, 2 * r + 1 + n), axis=axis)
    lo = np.take(c, np.arange(0, n), axis=axis)
    return ((hi - lo) / (2 * r + 1)).astype(np.float32)


def blur(a, rx, ry=None):
    """Approximate Gaussian: three box passes per axis."""
    ry = rx if ry is None else ry
    for _ in range(3):
        a = box1d(a, int(rx), 1)
        a = box1d(a, int(ry), 0)
    return a


def grid(h, w):
    y, x = np.mgrid[0:h, 0:w].astype(np.float32)
    return x + 0.5, y + 0.5


def sd_rrect(x, y, x0, y0, x1, y1, r):
    """Signed distance to a rounded rectangle (negative inside)."""
    cx, cy = (x0 + x1) / 2.0, (y0 + y1) / 2.0
    hx, hy = (x1 - x0) / 2.0 - r, (y1 - y0) / 2.0 - r
    qx = np.abs(x - cx) - hx
    qy = np.abs(y - cy) - hy
    out = np.hypot(np.maximum(qx, 0), np.maximum(qy, 0))
    inside = np.minimum(np.maximum(qx, qy), 0)
    return out + inside - r


def sd_circle(x, y, cx, cy, r):
    return np.hypot(x - cx, y - cy) - r


def smin(a, b, k):
    """Smooth union of two distance fields."""
    h = np.clip(0.5 + 0.5 * (b - a) / k, 0, 1)
    return b * (1 - h) + a * h - k * h * (1 - h)


def cover(d, soft=0.75):
    """Anti-aliased coverage of d < 0."""
    return np.clip(0.5 - d / (2 * soft), 0, 1).astype(np.float32)


def normals(d):
    gy, gx = np.gradient(d)
    n = np.hypot(gx, gy) + 1e-6
    return gx / n, gy / n


def mix(a, b, t):
    t = t[..., None] if np.ndim(t) == 2 and np.ndim(a) == 3 else t
    return a * (1 - t) + b * t


def smoothstep(e0, e1, x):
    t = np.clip((x - e0) / (e1 - e0), 0, 1)
    return t * t * (3 - 2 * t)


def rgb(hexstr):
    h = hexstr.lstrip("#")
    return np.array([int(h[i:i + 2], 16) / 255.0 for i in (0, 2, 4)], dtype=np.float32)


def brushed(h, w, rng, length=80, fine=0.35):
    """Brushed-metal streak texture along x, zero mean, about unit range."""
    n = rng.standard_normal((h, w)).astype(np.float32)
    long = blur(n, length, 0)
    long /= (np.abs(long).max() + 1e-6)
    m = rng.standard_normal((h, w)).astype(np.float32)
    short = box1d(box1d(m, 6, 1), 6, 1)
    short /= (np.abs(short).max() + 1e-6)
    return long * (1 - fine) + short * fine


def stamp_bubble(img, alpha, cx, cy, r, tint, strength=1.0):
    """Draw one bubble (rim, faint body, highlight) over an RGB float image.

    img: HxWx3 float, alpha: optional HxW mask limiting where it shows."""
    h, w, _ = img.shape
    x0, x1 = int(max(0, cx - r - 3)), int(min(w, cx + r + 4))
    y0, y1 = int(max(0, cy - r - 3)), int(min(h, cy + r + 4))
    if x0 >= x1 or y0 >= y1:
        return
    yy, xx = np.mgrid[y0:y1, x0:x1].astype(np.float32)
    xx += 0.5
    yy += 0.5
    d = np.hypot(xx - cx, yy - cy)
    inside = np.clip(r - d + 0.5, 0, 1)
    t = np.clip(d / max(r, 1e-3), 0, 1)
    # Rim brighter toward the edge, strongest on the lower right (refraction).
    ang = (xx - cx) * 0.5 + (yy - cy) * 0.8
    rim = inside * (t ** 6) * (0.75 + 0.25 * np.clip(ang / max(r, 1e-3), -1, 1))
    body = inside * 0.10 * (1 - t)
    hx, hy = cx - 0.38 * r, cy - 0.40 * r
    hr = max(0.6, 0.26 * r)
    hl = np.clip(1.0 - np.hypot(xx - hx, yy - hy) / hr, 0, 1) ** 1.5
    # Dark outline just outside the rim helps the bubble read on light liquid.
    ring = np.clip(1 - np.abs(d - r - 0.6) / 1.0, 0, 1) * 0.25
    a = (rim * 0.85 + body) * strength
    hla = hl * 0.95 * strength
    sub = img[y0:y1, x0:x1]
    m = 1.0 if alpha is None else alpha[y0:y1, x0:x1]
    a = a * m
    hla = hla * m
    ring = ring * m * strength
    sub *= (1 - ring)[..., None]
    sub[:] = sub * (1 - a[..., None]) + tint * a[..., None]
    sub[:] = sub * (1 - hla[..., None]) + 1.0 * hla[..., None]
