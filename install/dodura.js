// Tree menu of the books: folders that open and close, and books that open
// their items through the search page.
//
// The server appends the function generateTree() at the marker below; it
// builds foldersTree with the functions of this file. A page shows the tree
// with:
//   <script src="/FileServlet?name=script"></script>
//   <div id="tree"></div>
//   <script>generateTree(); drawTree(document.getElementById("tree"));</script>
//
// Every text is put into the page as text (never as markup), so a title can
// hold any character.

var foldersTree = null;

// The window or frame in which a book's items open.
var treeTarget = "doduraBook";

function TreeNode(kind, title, open) {
  this.kind = kind;            // "root", "folder" or "doc"
  this.title = title;
  this.open = open;
  this.children = [];
  this.link = "";
  this.description = "";
  this.intval = "";
}

// The root folder of the tree, always open.
function folderNode2(title) {
  return new TreeNode("root", title, true);
}

// A folder that starts closed.
function leafNode(title) {
  return new TreeNode("folder", title, false);
}

// A folder that starts open.
function leafNode2(title) {
  return new TreeNode("folder", title, true);
}

// Adds `child` as the last child of `parent` and returns the child.
function appendChild(parent, child) {
  parent.children.push(child);
  return child;
}

// A book: its link (a book file name, or a feed address already escaped for
// a query), title, description and look-back window in days.
function generateDocEntry(link, title, description, intval) {
  var node = new TreeNode("doc", title, false);
  node.link = link;
  node.description = description;
  node.intval = intval;
  return node;
}

// The search page address of a book. The link comes escaped for a query
// ("&" as "%123"); only the characters that would end the value or the
// address are escaped further, in forms the server decodes.
function bookAddress(node) {
  var key = String(node.link).replace(/%(?![0-9A-Fa-f]{2})/g, "%25")
      .replace(/#/g, "%23").replace(/ /g, "%20").replace(/&/g, "%123");
  var address = "/SearchServlet?engine=book&key=" + key;
  if (node.intval !== "") {
    address += "&intval=" + encodeURIComponent(node.intval);
  }
  return address + "&page=1";
}

function folderMark(node) {
  return node.open ? "\u25BE " : "\u25B8 ";
}

function drawNode(node, container) {
  var item = document.createElement("li");
  item.style.listStyle = "none";
  if (node.kind === "doc") {
    var anchor = document.createElement("a");
    anchor.href = bookAddress(node);
    anchor.target = treeTarget;
    anchor.className = "book";
    anchor.appendChild(document.createTextNode(node.title));
    if (node.description !== "") anchor.title = node.description;
    item.appendChild(anchor);
    container.appendChild(item);
    return;
  }
  var label = document.createElement("a");
  label.href = "#";
  label.className = "folder";
  var mark = document.createTextNode(folderMark(node));
  label.appendChild(mark);
  label.appendChild(document.createTextNode(node.title));
  item.appendChild(label);
  var list = document.createElement("ul");
  list.style.paddingLeft = "1.2em";
  list.style.margin = "0";
  list.style.display = node.open ? "" : "none";
  for (var i = 0; i < node.children.length; i++) {
    drawNode(node.children[i], list);
  }
  item.appendChild(list);
  label.onclick = function () {
    node.open = !node.open;
    list.style.display = node.open ? "" : "none";
    mark.nodeValue = folderMark(node);
    return false;
  };
  container.appendChild(item);
}

// Draws foldersTree into `container` (generateTree() must have run).
function drawTree(container) {
  while (container.firstChild) container.removeChild(container.firstChild);
  if (foldersTree === null) return;
  var list = document.createElement("ul");
  list.style.paddingLeft = "0";
  list.style.margin = "0";
  drawNode(foldersTree, list);
  container.appendChild(list);
}

*** tree menu ***
