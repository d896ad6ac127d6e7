// Interface of Google's SOAP search service for gSOAP's soapcpp2, which
// generates the client (soapStub.h, soapH.h, soapC.cpp, soapClient.cpp and
// GoogleSearch.nsmap) into the build folder; this file is never compiled
// itself. Only doGoogleSearch is declared: the one call the program makes.
//
// The service is SOAP 1.1, rpc style, SOAP encoding, every message in the
// namespace "urn:GoogleSearch" (prefix gs below). A trailing "_" in a name
// stands for the XML name without it ("restrict" is a C keyword).
//
// Elements the program reads are plain members, empty (or 0) when an answer
// leaves them out; the service's other elements are declared optional
// (pointers) so that an answer that carries them is read whole.

// soapcpp2 reads a directive only as "//gsoap" written together.
// clang-format off
//gsoap gs service name: GoogleSearch
//gsoap gs service type: GoogleSearchPort
//gsoap gs service style: rpc
//gsoap gs service encoding: encoded
//gsoap gs service namespace: urn:GoogleSearch
//gsoap gs service location: http://api.google.com/search/beta2
//gsoap gs schema namespace: urn:GoogleSearch
// clang-format on

// The Open Directory category of a result or of the query.
class gs__DirectoryCategory {
 public:
  std::string *fullViewableName;
  std::string *specialEncoding;
};

// SOAP-ENC:Array of DirectoryCategory.
class gs__DirectoryCategoryArray {
 public:
  gs__DirectoryCategory *__ptr;
  int __size;
};

// One result.
class gs__ResultElement {
 public:
  std::string summary;  // the Open Directory summary; often empty
  std::string URL;
  std::string snippet;  // text around the words, with Google's <b> marks
  std::string title;    // with Google's <b> marks
  std::string *cachedSize;
  bool *relatedInformationPresent;
  std::string *hostName;
  gs__DirectoryCategory *directoryCategory;
  std::string *directoryTitle;
};

// SOAP-ENC:Array of ResultElement.
class gs__ResultElementArray {
 public:
  gs__ResultElement *__ptr;
  int __size;
};

// The answer of doGoogleSearch.
class gs__GoogleSearchResult {
 public:
  bool *documentFiltering;
  std::string *searchComments;
  int estimatedTotalResultsCount;
  bool *estimateIsExact;
  gs__ResultElementArray *resultElements;
  std::string *searchQuery;
  int *startIndex;
  int *endIndex;
  std::string *searchTips;
  gs__DirectoryCategoryArray *directoryCategories;
  double *searchTime;
};

// The rpc answer element around the result: an answer parameter of a class
// type alone would be read as the answer element itself.
struct gs__doGoogleSearchResponse {
  gs__GoogleSearchResult return_;
};

// One search: parts in the order the service lists them.
// clang-format off
//gsoap gs service method-action: doGoogleSearch urn:GoogleSearchAction
// clang-format on
int gs__doGoogleSearch(std::string key, std::string q, int start,
                       int maxResults, bool filter, std::string restrict_,
                       bool safeSearch, std::string lr, std::string ie,
                       std::string oe,
                       struct gs__doGoogleSearchResponse &response);
