#!/usr/bin/env bash
# Kills the program with SIGKILL at random moments while clients edit books,
# make new books and change settings, again and again; after each kill it
# starts the program again and checks that every bookmark, book and settings
# file is whole, that the program loads them, and that they hold every change
# the program had answered before the kill.
#
#   scripts/kill-loop.sh [program-folder] [rounds]
#
# program-folder defaults to build/program (the staged binary plus install/);
# rounds defaults to 100. The program runs in a temporary copy of the folder
# on a free port. Each round: clients send, over HTTP,
#   - pages added to book 1 (two clients),
#   - new books (one client),
#   - setup changes one after another: frame size, results per page, links,
#     primary service, Technorati key, the title of book 1, and the locale,
# and the program is killed between 0.05 and 1.5 s after they start. A change
# counts as made once its whole answer has arrived; a request without an
# answer may or may not have been made. Files are checked directly (they
# parse as XML or as key=value lines, and every book the bookmark file lists
# has its file) and through the restarted program (its book list and its
# setup pages show them). When the bookmark file nears its
# limit of books, it is reset between rounds to the installed one.
# Printed: one line per round, then the number of rounds, changes answered,
# losses found and temporary files left behind by the kills. Exit status 0
# when no change was lost and every file was whole.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source_dir=$(cd "${1:-$here/build/program}" && pwd)
rounds=${2:-100}
[[ -x $source_dir/dodura ]] || { echo "kill-loop.sh: no program in $source_dir" >&2; exit 2; }
exec python3 - "$source_dir" "$rounds" <<'PY'
import os, random, re, shutil, signal, socket, subprocess, sys, tempfile
import threading, time
import xml.etree.ElementTree as ET

source_dir, rounds = sys.argv[1], int(sys.argv[2])
work = tempfile.mkdtemp(prefix="dodura_kill_")
folder = os.path.join(work, "program")
run_dir = os.path.join(work, "run")
os.makedirs(run_dir, mode=0o700)
user_files = re.compile(r"(dodura|qorb)\.properties$|Log(\.1)?$")
for root, _, files in os.walk(source_dir):
    for name in files:
        if user_files.search(name):
            continue
        src = os.path.join(root, name)
        dst = os.path.join(folder, os.path.relpath(src, source_dir))
        os.makedirs(os.path.dirname(dst), exist_ok=True)
        shutil.copy2(src, dst)
installed_bookmarks = os.path.join(source_dir, "xml", "dodura.xml")

def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port

port = free_port()
with open(os.path.join(folder, "dodura.properties"), "w") as f:
    f.write("width=800\nheight=300\nport=%d\nlocale=us\nlanguage=en\n"
            "technorati=\nprimary=yahoo\nbrowser=/bin/true\npopup=on\n"
            "perpage=6\n" % port)

CLOSING = '<html><body onload="window.close()"></body></html>'
# The page a settings change answers with; it leads to the primary service.
REFRESH = re.compile(r'<html><head><meta http-equiv="refresh" content="0;URL='
                     r'http://localhost:%d/FileServlet\?name=index&engine=\w*">$'
                     % port)

def get(path, timeout=10.0):
    """The body of a whole 200 answer, or None."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
            s.sendall(("GET %s HTTP/1.1\r\nHost: localhost:%d\r\n"
                       "Connection: close\r\n\r\n" % (path, port)).encode())
            data = b""
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
    except OSError:
        return None
    head, sep, body = data.partition(b"\r\n\r\n")
    if not sep or not head.startswith(b"HTTP/1.1 200 "):
        return None
    m = re.search(rb"\r\ncontent-length:\s*(\d+)", head, re.I)
    if m and len(body) != int(m.group(1)):
        return None
    return body.decode("utf-8", "replace")

program = None
def start():
    global program
    env = dict(os.environ, XDG_RUNTIME_DIR=run_dir,
               XDG_CONFIG_HOME=os.path.join(work, "config"))
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    out = open(os.path.join(work, "stdout.txt"), "ab")
    err = open(os.path.join(work, "stderr.txt"), "ab")
    program = subprocess.Popen(["./dodura"], cwd=folder, env=env, stdout=out,
                               stderr=err, stdin=subprocess.DEVNULL)
    for _ in range(200):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return True
        except OSError:
            if program.poll() is not None:
                return False
            time.sleep(0.05)
    return False

def read(name):
    try:
        with open(os.path.join(folder, name), "rb") as f:
            return f.read().decode("utf-8")
    except FileNotFoundError:
        return None

# What the files must hold: changes answered (made), and for each the values
# a request in flight at the kill may have left instead.
made_links = set()          # pages in book 1
maybe_links = set()
made_books = {}             # title -> page of a new book (not book 1)
maybe_books = set()
settings_made = {"width": "800", "height": "300", "perpage": "6",
                 "popup": "on", "primary": "yahoo", "technorati": ""}
settings_maybe = {k: set() for k in settings_made}
title_made = None           # titles book 1 may have (set by the setup page)
renames_apart = 0           # kills that left book 1's two titles apart
title_maybe = set()
lock = threading.Lock()
answered = 0
losses = []

def note_loss(round_no, text):
    losses.append("round %d: %s" % (round_no, text))
    print("  LOSS: " + text, flush=True)

def adder(round_no, client, stop):
    global answered
    n = 0
    while not stop.is_set():
        n += 1
        link = "http://kill.example/r%d/c%d/%d" % (round_no, client, n)
        with lock:
            maybe_links.add(link)
        body = get("/BookServlet?mode=add&book=dodura001.rdf&pagetitle=P"
                   "&pageurl=" + link)
        if body is None:
            return
        if body != CLOSING:
            note_loss(round_no, "add answered %r" % body[:200])
            return
        with lock:
            made_links.add(link)
            answered += 1

def maker(round_no, stop):
    global answered
    n = 0
    while not stop.is_set() and n < 5:
        n += 1
        title = "R%dN%d" % (round_no, n)
        page = "http://kill.example/new/%s" % title
        with lock:
            maybe_books.add(title)
        body = get("/BookServlet?mode=new&folder=0&title=%s&pageurl=%s"
                   "&pagetitle=T" % (title, page))
        if body is None:
            return
        if body != CLOSING:
            note_loss(round_no, "new book answered %r" % body[:200])
            return
        with lock:
            made_books[title] = page
            answered += 1

def setup(round_no, stop):
    global answered, title_made
    n = 0
    while not stop.is_set():
        n += 1
        choice = random.randrange(7)
        if choice == 0:
            w, h = str(random.randint(100, 1000)), str(random.randint(100, 1000))
            path, change = "/SetupServlet?mode=frame&width=%s&height=%s" % (w, h), \
                {"width": w, "height": h}
        elif choice == 1:
            v = random.choice(["6", "8", "10"])
            path, change = "/SetupServlet?mode=items&items=" + v, {"perpage": v}
        elif choice == 2:
            v = random.choice(["on", "off"])
            path, change = "/SetupServlet?mode=link&link=" + v, {"popup": v}
        elif choice == 3:
            v = random.choice(["yahoo", "google"])
            path, change = "/SetupServlet?mode=primary&primary=" + v, {"primary": v}
        elif choice == 4:
            v = "key%d_%d" % (round_no, n)
            path, change = "/SetupServlet?mode=technorati&technorati=" + v, \
                {"technorati": v}
        elif choice == 5:
            v = "Title%d_%d" % (round_no, n)
            path, change = ("/SetupServlet?mode=book&no=1&seq0=1&title0=%s"
                            "&description0=d" % v), {"title": v}
        else:
            # The locale is kept with the next settings change; nothing to
            # check on its own.
            path, change = "/FileServlet?name=locale&locale=" + \
                random.choice(["us", "jp"]), {}
        with lock:
            for k, v in change.items():
                (title_maybe if k == "title" else settings_maybe[k]).add(v)
        body = get(path)
        if body is None:
            return
        if change and not REFRESH.match(body):
            note_loss(round_no, "%s answered %r" % (path, body[:200]))
            return
        with lock:
            for k, v in change.items():
                if k == "title":
                    title_made = {v}
                    title_maybe.clear()
                else:
                    settings_made[k] = v
                    settings_maybe[k].clear()
            answered += 1

def parse_xml(name, text, round_no):
    try:
        return ET.fromstring(text)
    except ET.ParseError as e:
        note_loss(round_no, "%s does not parse: %s; ends %r" % (name, e, text[-80:]))
        return None

def check(round_no):
    """Checks the files and the restarted program; folds what is found into
    what must stay from now on."""
    global title_made, renames_apart
    bad = len(losses)
    # Settings file: key=value lines, every answered change there.
    text = read("dodura.properties") or ""
    if not re.search(r"(^|\n)perpage=-?\d+\n$", text):
        note_loss(round_no, "settings file not whole: %r" % text[-120:])
    values = dict(line.split("=", 1) for line in text.splitlines() if "=" in line)
    for k, v in settings_made.items():
        if values.get(k) != v and values.get(k) not in settings_maybe[k]:
            note_loss(round_no, "setting %s=%r, answered %r" % (k, values.get(k), v))
        elif k in values:
            settings_made[k] = values[k]
        settings_maybe[k].clear()

    # Bookmark file and book files.
    text = read("xml/dodura.xml")
    if text is None:
        note_loss(round_no, "no bookmark file")
        return False
    root = parse_xml("xml/dodura.xml", text, round_no)
    books = {}
    if root is not None:
        for book in root.iter("book"):
            books[book.findtext("title")] = book.findtext("link")
    for name in os.listdir(os.path.join(folder, "xml")):
        if re.fullmatch(r"dodura\d{3}\.rdf", name):
            parse_xml("xml/" + name, read("xml/" + name), round_no)
    # A listed book without its file breaks the entry page of every page.
    for title, link in books.items():
        if re.fullmatch(r"dodura\d{3}\.rdf", link or "") and read("xml/" + link) is None:
            note_loss(round_no, "book %s is listed but %s is missing" % (title, link))
    for title, page in list(made_books.items()):
        link = books.get(title)
        if link is None:
            note_loss(round_no, "book %s answered but not in the bookmark file" % title)
            continue
        rdf = read("xml/" + link) or ""
        if "<link>%s</link>" % page not in rdf:
            note_loss(round_no, "book %s (%s) lacks its page" % (title, link))
    for title in maybe_books:
        if title in books and title not in made_books:
            made_books[title] = "http://kill.example/new/%s" % title
    maybe_books.clear()
    first = read("xml/dodura001.rdf") or ""
    present = set(re.findall(r"<link>(http://kill\.example/r[^<]*)</link>", first))
    missing = made_links - present
    if missing:
        note_loss(round_no, "%d answered pages missing from book 1, e.g. %s" %
                  (len(missing), sorted(missing)[0]))
    made_links.update(present & maybe_links)
    maybe_links.clear()
    if title_made is not None:
        # A rename writes the book file first and then the bookmark file, so
        # one cut short between them leaves the two titles apart: each must
        # still be the answered title or the one in flight.
        m = re.search(r"<vemto version=\"1.0\"><title>([^<]*)</title>", first)
        in_book = m.group(1) if m else None
        in_list = next((t for t, l in books.items() if l == "dodura001.rdf"), None)
        allowed = title_made | title_maybe
        for where, found in (("book 1's file", in_book), ("the bookmark file", in_list)):
            if found not in allowed:
                note_loss(round_no, "%s titles book 1 %r, answered %s" %
                          (where, found, sorted(title_made)))
        if in_book != in_list:
            renames_apart += 1
        title_made = {t for t in (in_book, in_list) if t is not None}
    title_maybe.clear()

    # The restarted program shows what the files hold.
    script = get("/FileServlet?name=script")
    if script is None:
        note_loss(round_no, "no book list from the restarted program")
    else:
        for title, link in books.items():
            if 'generateDocEntry("%s", "%s"' % (link, title) not in script:
                note_loss(round_no, "program does not list %s (%s)" % (title, link))
    frame = get("/SetupServlet?mode=frame") or ""
    if 'value="%s"' % settings_made["width"] not in frame:
        note_loss(round_no, "program's frame page lacks width %s" % settings_made["width"])
    key = get("/SetupServlet?mode=technorati") or ""
    if 'value="%s"' % settings_made["technorati"] not in key:
        note_loss(round_no, "program's key page lacks %r" % settings_made["technorati"])
    return len(losses) == bad, len(books)

def reset_books():
    global title_made
    xml = os.path.join(folder, "xml")
    for name in os.listdir(xml):
        # Temporary files stay, to be counted at the end.
        if re.fullmatch(r"dodura\d{3}\.rdf", name):
            os.unlink(os.path.join(xml, name))
    shutil.copy(installed_bookmarks, os.path.join(xml, "dodura.xml"))
    made_links.clear()
    made_books.clear()
    title_made = None

def temp_files():
    return sum(1 for root, _, files in os.walk(folder)
               for name in files if ".tmp" in name)

try:
    if not start():
        sys.exit("kill-loop.sh: the program did not start")
    # Book 1, which the adders fill.
    if get("/BookServlet?mode=new&folder=0&title=First&pageurl=http://kill.example/0") != CLOSING:
        sys.exit("kill-loop.sh: the first book was not made")
    for round_no in range(1, rounds + 1):
        stop = threading.Event()
        threads = [threading.Thread(target=adder, args=(round_no, c, stop)) for c in (1, 2)]
        threads.append(threading.Thread(target=maker, args=(round_no, stop)))
        threads.append(threading.Thread(target=setup, args=(round_no, stop)))
        before = answered
        for t in threads:
            t.start()
        delay = random.uniform(0.05, 1.5)
        time.sleep(delay)
        program.send_signal(signal.SIGKILL)
        program.wait()
        stop.set()
        for t in threads:
            t.join()
        if not start():
            note_loss(round_no, "the program did not start again")
            break
        ok, book_count = check(round_no)
        print("round %3d: killed after %.2f s, %4d changes answered, %s, %d books, "
              "%d temporary files" % (round_no, delay, answered - before,
                                      "whole" if ok else "LOSS", book_count,
                                      temp_files()), flush=True)
        if book_count >= 70:
            program.terminate()
            program.wait()
            reset_books()
            if not start() or get("/BookServlet?mode=new&folder=0&title=First"
                                  "&pageurl=http://kill.example/0") != CLOSING:
                note_loss(round_no, "no fresh start after the reset")
                break
    print("%d rounds, %d changes answered, %d losses, %d temporary files left, "
          "%d renames cut between book file and bookmark file" %
          (round_no, answered, len(losses), temp_files(), renames_apart))
    for loss in losses:
        print("  " + loss)
finally:
    if program and program.poll() is None:
        program.terminate()
        try:
            program.wait(5)
        except subprocess.TimeoutExpired:
            program.kill()
    if os.environ.get("KILL_LOOP_KEEP"):
        print("kept " + work)
    else:
        shutil.rmtree(work, ignore_errors=True)
sys.exit(1 if losses else 0)
PY
