"""The image route's resizing: every stored format, and the sizes it refuses before decoding."""
import io
import os

import requests
from PIL import Image

REFUSED = "请求参数不正确"
TOO_LARGE = "图片尺寸过大，无法缩放"


def two_colours(width, height):
    """Left half red, right half blue."""
    img = Image.new("RGB", (width, height), (0, 0, 255))
    img.paste((255, 0, 0), (0, 0, width // 2, height))
    return img


def store(srv, name, img, **save):
    """Writes `img` into the image folder as `name`; returns its URL on the image route."""
    folder = str(srv.config["gat1400"]["prefix_dir"])
    path = os.path.join(folder, "pictures", name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    img.save(path, **save)
    return srv.url + "/" + folder.lstrip("/") + "/pictures/" + name


def decoded(r):
    """The reply's picture, decoded whole (fails the test when it is no complete JPEG)."""
    img = Image.open(io.BytesIO(r.content))
    img.load()
    assert img.format == "JPEG"
    return img.convert("RGB")


def test_tiff_pictures_resize_like_the_other_formats(server):
    url = store(server, "photo.tif", two_colours(400, 300), compression="tiff_lzw")
    r = requests.get(url)
    assert r.status_code == 200 and r.content[:4] == b"II*\x00"  # unchanged without w and h
    for params, size in [({"w": 200}, (200, 150)), ({"h": 60}, (80, 60)),
                         ({"w": 41, "h": 97}, (41, 97)), ({"w": 800, "h": 0}, (800, 600))]:
        r = requests.get(url, params=params)
        assert r.status_code == 200, (params, r.text)
        assert r.headers["Content-Type"] == "image/Jpeg"
        img = decoded(r)
        assert img.size == size, params
        left, right = img.getpixel((1, size[1] // 2)), img.getpixel((size[0] - 2, size[1] // 2))
        assert left[0] > 200 and left[2] < 60 and right[2] > 200 and right[0] < 60, (left, right)


def test_sizes_that_would_blow_a_picture_up_are_refused_before_decoding(server):
    thin = store(server, "thin.png", two_colours(1, 20))
    wide = store(server, "wide.png", two_colours(200, 1))
    # 100 million pixels each, in a few KB of file.
    huge_png = store(server, "huge.png", Image.new("1", (10000, 10000)))
    huge_tiff = store(server, "huge.tif", Image.new("1", (10000, 10000)), compression="group4")
    cases = [
        # (picture, query, status, message or size): the side derived from the aspect ratio counts
        (thin, {"w": 2999, "h": 0}, 400, REFUSED),  # 2999 x 59980
        (wide, {"h": 2999}, 400, REFUSED),          # 599800 x 2999
        (thin, {"w": 150}, 400, REFUSED),           # 150 x 3000
        (thin, {"h": 2999}, 200, (150, 2999)),
        (thin, {"w": 149}, 200, (149, 2980)),
        # above the pixel cap, whatever the asked size
        (huge_png, {"w": 100}, 400, TOO_LARGE),
        (huge_tiff, {"w": 100}, 400, TOO_LARGE),
    ]
    for url, params, status, expect in cases:
        r = requests.get(url, params=params)
        assert r.status_code == status, (url, params, r.text[:200])
        if status == 200:
            assert decoded(r).size == expect, (url, params)
            continue
        assert r.headers["Content-Type"].startswith("application/json")
        assert r.json()["msg"] == expect and r.json()["trace_id"] == "", (url, params)


def test_cmyk_pictures_resize_to_an_rgb_jpeg(server):
    # Adobe CMYK, as photo tools write it; its inks stored inverted.
    url = store(server, "photo_cmyk.jpg", two_colours(400, 300).convert("CMYK"), quality=95)
    assert Image.open(io.BytesIO(requests.get(url).content)).mode == "CMYK"
    r = requests.get(url, params={"w": 120})
    assert r.status_code == 200, r.text
    img = Image.open(io.BytesIO(r.content))
    assert (img.format, img.mode, img.size) == ("JPEG", "RGB", (120, 90))
    img = decoded(r)
    left, right = img.getpixel((1, 45)), img.getpixel((118, 45))
    assert left[0] > 200 and left[2] < 60 and right[2] > 200 and right[0] < 60, (left, right)
