# Pixvane's items in the file manager's right-click menu: "Convert to JPEG" for HEIF-family
# photos and folders holding them (pixvane --convert-beside), "Convert with Pixvane..." for
# the photos (Pixvane's batch list, through its running window when there is one).
# Loaded by nautilus-python from its extensions folder, and by caja-python from its own.
import locale
import os
import subprocess
from urllib.parse import unquote, urlparse

import gi

if "caja-python" in os.path.abspath(__file__):
    gi.require_version("Caja", "2.0")
    from gi.repository import Caja as FileManager
else:
    gi.require_version("Nautilus", "4.0")
    from gi.repository import Nautilus as FileManager
from gi.repository import GObject  # noqa: E402

PHOTO_TYPES = {
    "image/heic",
    "image/heif",
    "image/avif",
    "image/heic-sequence",
    "image/heif-sequence",
    "image/avif-sequence",
}
PHOTO_EXTENSIONS = {".heic", ".heif", ".hif", ".avif"}

# The captions in the program's eleven languages, by the locale's language (and region,
# for Chinese).
CAPTIONS = {
    "en": ("Convert to JPEG", "Convert with Pixvane..."),
    "zh_CN": ("转换为 JPEG", "用 Pixvane 转换..."),
    "zh_TW": ("轉換為 JPEG", "用 Pixvane 轉換..."),
    "ja": ("JPEG に変換", "Pixvane で変換..."),
    "fr": ("Convertir en JPEG", "Convertir avec Pixvane..."),
    "de": ("In JPEG umwandeln", "Mit Pixvane umwandeln..."),
    "es": ("Convertir a JPEG", "Convertir con Pixvane..."),
    "pt": ("Converter para JPEG", "Converter com o Pixvane..."),
    "it": ("Converti in JPEG", "Converti con Pixvane..."),
    "pl": ("Konwertuj do JPEG", "Konwertuj w Pixvane..."),
    "nl": ("Converteren naar JPEG", "Converteren met Pixvane..."),
}


def captions():
    for variable in ("LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"):
        value = os.environ.get(variable, "")
        if value:
            name = value.split(":")[0].split(".")[0]
            break
    else:
        name = locale.getlocale()[0] or "en"
    if name.startswith("zh"):
        return CAPTIONS["zh_TW" if name in ("zh_TW", "zh_HK", "zh_MO") else "zh_CN"]
    return CAPTIONS.get(name.split("_")[0], CAPTIONS["en"])


def is_photo_name(path):
    return os.path.splitext(path)[1].lower() in PHOTO_EXTENSIONS


def local_path(file_info):
    uri = file_info.get_uri()
    parsed = urlparse(uri)
    return unquote(parsed.path) if parsed.scheme == "file" else None


def folder_photos(folder):
    """The photos directly inside the folder, in name order."""
    try:
        with os.scandir(folder) as entries:
            return sorted(e.path for e in entries if is_photo_name(e.name) and e.is_file())
    except OSError:
        return []


def start(arguments):
    # A process of its own, so it outlives neither the menu nor holds up the file manager.
    try:
        subprocess.Popen(arguments, start_new_session=True, stdin=subprocess.DEVNULL)
    except OSError:
        pass


class PixvaneMenu(GObject.GObject, FileManager.MenuProvider):
    def get_file_items(self, *arguments):
        # Nautilus 43 passes the files alone, Caja the window first.
        files = arguments[-1]
        photos, folders = [], []
        for file_info in files:
            path = local_path(file_info)
            if path is None:
                return []
            if file_info.is_directory():
                if not folder_photos(path):
                    return []
                folders.append(path)
            elif file_info.get_mime_type() in PHOTO_TYPES or is_photo_name(path):
                photos.append(path)
            else:
                return []
        if not photos and not folders:
            return []
        convert_caption, open_caption = captions()
        convert = FileManager.MenuItem(
            name="Pixvane::ConvertToJpeg", label=convert_caption, tip=""
        )
        convert.connect(
            "activate", lambda item: start(["pixvane", "--convert-beside"] + photos + folders)
        )
        with_pixvane = FileManager.MenuItem(
            name="Pixvane::ConvertWithPixvane", label=open_caption, tip=""
        )
        listed = photos + [p for folder in folders for p in folder_photos(folder)]
        with_pixvane.connect("activate", lambda item: start(["pixvane"] + listed))
        return [convert, with_pixvane]
